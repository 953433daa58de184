// The precision-switching facade: which precision a view needs, when the engine is
// replaced, and how every operation reaches the live engine.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <string>

#include "model/abstract_model.h"
#include "model/view.h"

// Array allocations of this binary go through here, so a test can make the n-th one fail.
namespace {
int arrayAllocationsBeforeFailure = -1;  // negative: never fail
bool failOnlyOnce = false;  // the allocations after the failing one succeed again
}  // namespace

void CountArrayAllocation() {
  if (arrayAllocationsBeforeFailure == 0) {
    if (failOnlyOnce) arrayAllocationsBeforeFailure = -1;
    throw std::bad_alloc();
  }
  if (arrayAllocationsBeforeFailure > 0) --arrayAllocationsBeforeFailure;
}

void* operator new[](size_t size) {
  CountArrayAllocation();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
// The engine's per-pixel block.
void* operator new[](size_t size, std::align_val_t alignment) {
  CountArrayAllocation();
  const size_t align = static_cast<size_t>(alignment);
  if (void* memory = std::aligned_alloc(align, (size + align - 1) / align * align)) return memory;
  throw std::bad_alloc();
}
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t, std::align_val_t) noexcept { std::free(memory); }
// The nothrow forms too: left to the runtime they would allocate with its own allocator,
// which the replaced delete above does not own.
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return operator new[](size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

// Bit for bit on the 10 significant bytes of each long double.
bool SameView(const Position& a, const Position& b) {
  return std::memcmp(&a.centerRe, &b.centerRe, 10) == 0 && std::memcmp(&a.centerIm, &b.centerIm, 10) == 0 &&
         std::memcmp(&a.spanRe, &b.spanRe, 10) == 0 && std::memcmp(&a.spanIm, &b.spanIm, 10) == 0;
}

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// A 640 x 480 view around 0.3 + 0.5i whose pixel is `relative` times the centre's imaginary part.
Position ViewWithRelativePixel(long double relative) {
  const long double spanIm = relative * 0.5L * 480;
  return Position{0.3L, 0.5L, spanIm * 640 / 480, spanIm};
}

TEST(PrecisionRequirement, LettersForTheExampleViews) {
  AbstractModel model(640, 480, Position{0.3L, 0.5L, 1, 1});
  struct Case {
    const char* what;
    Position view;
    char letter;
  };
  const long double floatThreshold = std::ldexp(1.0L, -22);
  const long double doubleThreshold = std::ldexp(1.0L, -52);
  const Case cases[] = {
      {"default start view", Position{-0.5L, 0, 2.5L * 640 / 480, 2.5L}, 'l'},
      {"0.3+0.5i", Position{0.3L, 0.5L, 2.5L * 640 / 480, 2.5L}, 'f'},
      {"0.3+0.5i, spans 1e-6", Position{0.3L, 0.5L, 2.5e-6L * 640 / 480, 2.5e-6L}, 'd'},
      {"m at the float threshold", ViewWithRelativePixel(floatThreshold), 'd'},
      {"m just above it", ViewWithRelativePixel(floatThreshold * (1 + 1e-12L)), 'f'},
      {"m at the double threshold", ViewWithRelativePixel(doubleThreshold), 'l'},
      {"m just above it", ViewWithRelativePixel(doubleThreshold * (1 + 1e-12L)), 'd'},
      {"both centre parts +0", Position{0, 0, 1e-30L, 1e-30L}, 'f'},
      {"real part -0", Position{-0.0L, 0.5L, 1, 1}, 'l'},
      {"imaginary part -0", Position{0.3L, -0.0L, 1, 1}, 'l'},
      {"negative imaginary part", Position{0.3L, -0.5L, 1, 1}, 'l'},
      {"NaN on the real axis: the other decides", Position{0.3L, 0.5L, kNaN, 2.5L}, 'f'},
      {"NaN on the imaginary axis", Position{0.3L, 0.5L, 2.5L, kNaN}, 'l'},
  };
  for (const Case& c : cases) EXPECT_EQ(model.GetPrecisionRequirement(640, 480, c.view), c.letter) << c.what;
}

TEST(Facade, ConstructionBuildsTheRequiredEngineAndKeepsTheView) {
  const Position start{-0.5L, 0, 2.5L * 640 / 480, 2.5L};
  AbstractModel model(640, 480, start);
  EXPECT_EQ(model.precision, 'l');
  EXPECT_NE(model.longDoubleModel, nullptr);
  EXPECT_EQ(model.floatModel, nullptr);
  EXPECT_EQ(model.doubleModel, nullptr);
  EXPECT_EQ(model.floatBits, 22);
  EXPECT_EQ(model.doubleBits, 52);
  EXPECT_TRUE(SameView(model.GetPos(), start));
  EXPECT_EQ(model.GetCurIter(), 0);
}

TEST(Facade, SwitchingRestartsIterationAndColourButSameLetterKeepsAll) {
  AbstractModel model(64, 48, Position{0.3L, 0.5L, 2.5L, 2.5L});
  ASSERT_EQ(model.precision, 'f');
  MandelModel<float>* engine = model.floatModel;
  model.Jump(30);
  model.ChangeColors();
  model.SetPrecision('f');
  EXPECT_EQ(model.floatModel, engine);
  EXPECT_EQ(model.GetCurIter(), 30);
  EXPECT_EQ(model.GetColorID(), 1);

  model.SetPrecision('d');
  EXPECT_EQ(model.precision, 'd');
  EXPECT_EQ(model.floatModel, nullptr);
  ASSERT_NE(model.doubleModel, nullptr);
  EXPECT_EQ(model.GetCurIter(), 0);
  EXPECT_EQ(model.GetColorID(), 0);
  EXPECT_TRUE(SameView(model.GetPos(), Position{0.3L, 0.5L, 2.5L, 2.5L}));

  // A forced precision lasts until the next re-selecting operation.
  model.Step();
  EXPECT_EQ(model.precision, 'd');
  model.Clear();
  EXPECT_EQ(model.precision, 'f');
}

// A switch hands the old engine's block to the new one when it is large enough, and the
// new engine starts from a full reset whatever the old one left in it. Large enough for
// the parallel reset.
TEST(Facade, SwitchReusesTheOldBlockAndResetsEveryPixel) {
  AbstractModel model(320, 240, Position{-0.5L, 0, 3, 2.25L});
  model.SetPrecision('l');
  const void* block = model.longDoubleModel->zRe;
  model.Jump(40);
  model.SetPrecision('f');  // needs less: the same block
  ASSERT_NE(model.floatModel, nullptr);
  EXPECT_EQ(static_cast<const void*>(model.floatModel->zRe), block);
  model.SetPrecision('d');
  ASSERT_NE(model.doubleModel, nullptr);
  EXPECT_EQ(static_cast<const void*>(model.doubleModel->zRe), block);
  MandelModel<double>& engine = *model.doubleModel;
  const int pixels = engine.PixelCount();
  int wrong = 0;
  for (int i = 0; i < pixels; ++i) {
    const bool reset = engine.zRe[i] == 0 && !std::signbit(engine.zRe[i]) && engine.zIm[i] == 0 &&
                       !std::signbit(engine.zIm[i]) && engine.iterCount[i] == 0 && engine.alive[i] == 1 &&
                       engine.dirty[i] == 1;
    wrong += reset ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0);
  // The cleared engine computes what a freshly allocated one does.
  engine.Jump(25);
  MandelModel<double> fresh(320, 240, -0.5L, 0, 3, 2.25L);
  fresh.Jump(25);
  EXPECT_EQ(std::memcmp(engine.zRe, fresh.zRe, sizeof(double) * pixels), 0);
  EXPECT_EQ(std::memcmp(engine.iterCount, fresh.iterCount, sizeof(int32_t) * pixels), 0);
}

TEST(Facade, UnknownLetterLeavesNoEngineUntilTheNextReselection) {
  const Position start{0.3L, 0.5L, 2.5L, 2.5L};
  AbstractModel model(64, 48, start);
  model.SetPrecision('x');
  EXPECT_EQ(model.precision, 'x');
  EXPECT_EQ(model.floatModel, nullptr);
  EXPECT_EQ(model.doubleModel, nullptr);
  EXPECT_EQ(model.longDoubleModel, nullptr);
  EXPECT_TRUE(SameView(model.GetPos(), start));
  EXPECT_EQ(model.GetCurIter(), 0);
  EXPECT_EQ(model.GetColorID(), 0);
  EXPECT_EQ(model.GetVisIter(100), 0);
  model.Step();  // no engine: nothing happens
  model.Jump(5);
  EXPECT_EQ(model.precision, 'f');
  EXPECT_EQ(model.GetCurIter(), 5);
}

TEST(Facade, FailedAllocationLeavesNoEngineAndTheNextOperationBuildsOne) {
  AbstractModel model(64, 48, Position{0.3L, 0.5L, 2.5L, 2.5L});
  // The per-pixel block first, then the palette table.
  for (int succeeding : {0, 1}) {
    arrayAllocationsBeforeFailure = succeeding;
    EXPECT_THROW(model.SetPrecision('l'), std::bad_alloc) << succeeding;
    arrayAllocationsBeforeFailure = -1;
    EXPECT_EQ(model.precision, '0');
    EXPECT_EQ(model.floatModel, nullptr);
    EXPECT_EQ(model.doubleModel, nullptr);
    EXPECT_EQ(model.longDoubleModel, nullptr);
    EXPECT_TRUE(SameView(model.GetPos(), Position{0.3L, 0.5L, 2.5L, 2.5L}));
    model.Jump(4);
    EXPECT_EQ(model.precision, 'f');
    EXPECT_EQ(model.GetCurIter(), 4);
  }
}

// A zoom into a deep view that cannot be held leaves the view where it was, says so once
// on standard error, and carries on in the engine of that view.
TEST(Facade, DeepViewThatCannotBeHeldAfterAZoomLeavesTheViewWhereItWas) {
  long double scale = 1e-14L;
  while (!AbstractModel::NeedsDeep(64, 48, ViewAt(-0.75L, 0.1L, scale / 2, 64, 48))) scale /= 2;
  const Position before = ViewAt(-0.75L, 0.1L, scale, 64, 48);
  AbstractModel model(64, 48, before);
  ASSERT_EQ(model.precision, 'l');
  model.Zoom(0.5f);
  failOnlyOnce = true;
  arrayAllocationsBeforeFailure = 0;
  testing::internal::CaptureStderr();
  model.Jump(3);
  const std::string message = testing::internal::GetCapturedStderr();
  arrayAllocationsBeforeFailure = -1;
  failOnlyOnce = false;
  EXPECT_EQ(message, "mandelscope: not enough memory for a deep view of 64x48; the view stays where it was.\n");
  EXPECT_EQ(model.precision, 'l');
  EXPECT_TRUE(SameView(model.GetPos(), before));
  model.Jump(3);
  EXPECT_EQ(model.GetCurIter(), 3);
  // The same zoom with memory enough goes deep.
  model.Zoom(0.5f);
  model.Jump(3);
  EXPECT_EQ(model.precision, kDeepLetter);
}

TEST(Facade, ZoomIsDoneByTheOldEngineAndTheSwitchWaitsForTheNextReselection) {
  SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 480, 32, 0xff0000, 0xff00, 0xff, 0);
  ASSERT_NE(surface, nullptr);
  // One and a half float thresholds: a zoom in by two needs double.
  AbstractModel model(640, 480, ViewWithRelativePixel(1.5L * std::ldexp(1.0L, -22)));
  ASSERT_EQ(model.precision, 'f');
  model.Jump(12);
  model.Zoom(0.5f);
  EXPECT_EQ(model.precision, 'f');
  model.Step();
  model.GetVisIter(50);
  EXPECT_EQ(model.GetCurIter(), 1);
  EXPECT_EQ(model.precision, 'f');
  model.Draw(surface);  // switches first, then paints the fresh double engine
  EXPECT_EQ(model.precision, 'd');
  EXPECT_EQ(model.GetCurIter(), 0);
  model.Zoom(2.0f);
  EXPECT_EQ(model.precision, 'd');
  model.Jump(9);  // back in float range: a new float engine jumps from 0
  EXPECT_EQ(model.precision, 'f');
  EXPECT_EQ(model.GetCurIter(), 9);
  SDL_FreeSurface(surface);
}

// Into long double and out again, by a zoom past the double threshold and by a pan across
// the real axis (a negative coordinate always asks for long double): each switch is a fresh
// engine of the new type on the moved view, at iteration 0 with the first colour scheme.
TEST(Facade, SwitchesIntoAndOutOfLongDoubleStartFresh) {
  struct Case {
    const char* what;
    int width, height;
    Position start;
    char before;
    float dx, dy, zoom;  // the view change: a pan, or a zoom when zoom is not 0
    char after;
  };
  const Position deep = ViewWithRelativePixel(1.5L * std::ldexp(1.0L, -52));
  const Position deeper = ViewWithRelativePixel(0.75L * std::ldexp(1.0L, -52));
  // 64 x 48 around 0.3 + 0.1i, 2.5 high: an eighth of the height up crosses the axis.
  const Position above{0.3L, 0.1L, 2.5L * 64 / 48, 2.5L};
  const Position below{0.3L, 0.1L - 0.3125L, 2.5L * 64 / 48, 2.5L};
  const Case cases[] = {
      {"zoom in past the double threshold", 640, 480, deep, 'd', 0, 0, 0.5f, 'l'},
      {"zoom back out", 640, 480, deeper, 'l', 0, 0, 2.0f, 'd'},
      {"pan across the axis", 64, 48, above, 'f', 0, -0.125f, 0, 'l'},
      {"pan back", 64, 48, below, 'l', 0, 0.125f, 0, 'f'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AbstractModel model(c.width, c.height, c.start);
    ASSERT_EQ(model.precision, c.before);
    model.Jump(25);
    model.ChangeColors();
    if (c.zoom != 0) {
      model.Zoom(c.zoom);
    } else {
      model.Pan(c.dx, c.dy);
    }
    const Position moved = model.GetPos();
    EXPECT_EQ(model.precision, c.before) << "the old engine carries out the move";
    model.CatchUp();
    EXPECT_EQ(model.precision, c.after);
    EXPECT_EQ(model.floatModel != nullptr, c.after == 'f');
    EXPECT_EQ(model.doubleModel != nullptr, c.after == 'd');
    EXPECT_EQ(model.longDoubleModel != nullptr, c.after == 'l');
    EXPECT_EQ(model.GetCurIter(), 0) << "the catch-up target went with the old engine";
    EXPECT_EQ(model.GetColorID(), 0);
    EXPECT_TRUE(SameView(model.GetPos(), moved));
    model.Jump(7);
    EXPECT_EQ(model.GetCurIter(), 7);
    EXPECT_EQ(model.precision, c.after);
  }
}

TEST(Facade, CatchUpJumpsToTheTargetOfTheEngineLiveAfterReselection) {
  AbstractModel model(640, 480, ViewWithRelativePixel(1.5L * std::ldexp(1.0L, -22)));
  model.floatModel->targetIter = 7;
  model.CatchUp();
  EXPECT_EQ(model.precision, 'f');
  EXPECT_EQ(model.GetCurIter(), 7);

  model.Jump(20);
  model.Zoom(0.5f);
  model.floatModel->targetIter = 20;  // whatever the old engine remembered is dropped
  model.CatchUp();
  EXPECT_EQ(model.precision, 'd');
  EXPECT_EQ(model.GetCurIter(), 0);
}

TEST(Facade, ColourOperationsCycleOnTheLiveEngine) {
  AbstractModel model(16, 12, Position{0.3L, 0.5L, 2.5L, 2.5L});
  const int expected[] = {1, 2, 3, 4, 0};
  for (int id : expected) {
    model.ChangeColors();
    EXPECT_EQ(model.GetColorID(), id);
    EXPECT_EQ(model.floatModel->colorFunc, model.floatModel->palette[id]);
  }
  model.SetColors(7);
  EXPECT_EQ(model.GetColorID(), 2);
  model.SetColors(-1);
  EXPECT_EQ(model.GetColorID(), 4);
}

TEST(Facade, EngineOfTheRightPrecisionIsNeverRebuilt) {
  SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 48, 32, 0xff0000, 0xff00, 0xff, 0);
  AbstractModel model(64, 48, Position{-0.5L, 0, 2.5L * 64 / 48, 2.5L});
  // The colour choice marks the engine: a rebuilt one starts again at scheme 0 (a pointer
  // comparison cannot tell, since the allocator may hand the same address back).
  model.SetColors(3);
  model.ChangeColors();
  model.Step();
  model.Jump(3);
  model.CatchUp();
  model.Pan(0.125f, 0);
  model.Zoom(0.5f);
  model.Zoom(2.0f);
  model.Clear();
  model.Draw(surface);
  model.ReDraw(surface);
  model.GetVisIter(10);
  EXPECT_EQ(model.GetColorID(), 4);
  EXPECT_EQ(model.precision, 'l');
  SDL_FreeSurface(surface);
}

}  // namespace
