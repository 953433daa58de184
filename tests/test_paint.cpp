// Draw and ReDraw: which pixels are painted, with what hue, saturation and value, and a
// parallel pass that matches a plain single-threaded one to the bit for any team size.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/mandel_model.h"
#include "render/colors.h"
#include "render/escaped_values.h"
#include "render/paint_lanes.h"
#include "render/palette.h"
#include "support/engine_test_support.h"
#include "support/render_test_support.h"

using engine_test::SameBits;
using render_test::MakeSurface;
using render_test::PixelAt;

// SDL 1.2 locks a software surface unconditionally, so a failing lock needs a seam. These
// stand in for SDL's own functions in the test binary and pass through to them unless a
// test asks for a failure; they also record what ReDraw asked of SDL.
namespace sdl_seam {
bool failLocks = false;
int unlocks = 0;
struct Update {
  SDL_Surface* surface;
  Sint32 x, y;
  Uint32 w, h;
};
std::vector<Update> updates;
}  // namespace sdl_seam

extern "C" {
int SDL_LockSurface(SDL_Surface* surface) {
  if (sdl_seam::failLocks) return -1;
  static const auto real = reinterpret_cast<int (*)(SDL_Surface*)>(dlsym(RTLD_NEXT, "SDL_LockSurface"));
  return real(surface);
}
void SDL_UnlockSurface(SDL_Surface* surface) {
  ++sdl_seam::unlocks;
  static const auto real = reinterpret_cast<void (*)(SDL_Surface*)>(dlsym(RTLD_NEXT, "SDL_UnlockSurface"));
  real(surface);
}
void SDL_UpdateRect(SDL_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
  sdl_seam::updates.push_back({screen, x, y, w, h});
  static const auto real = reinterpret_cast<void (*)(SDL_Surface*, Sint32, Sint32, Uint32, Uint32)>(
      dlsym(RTLD_NEXT, "SDL_UpdateRect"));
  real(screen, x, y, w, h);
}
}

namespace {

constexpr Uint32 kUntouched = 0xDEADBEEFu;
constexpr long double kInf = std::numeric_limits<long double>::infinity();
constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// A colour function that records its arguments; each call returns a distinct pixel.
struct Shading {
  float hue, saturation, value;
};
std::mutex recordLock;
std::vector<Shading> recorded;
Uint32 Record(SDL_PixelFormat*, float hue, float saturation, float value) {
  std::lock_guard<std::mutex> hold(recordLock);
  recorded.push_back({hue, saturation, value});
  return 0xC0000000u + static_cast<Uint32>(recorded.size());
}

// The value of an escaped pixel, 1/2 + 1/2 sin(sin(2 sqrt n)) with the square root in
// double and the sines in float, for some counts n; worked out in Python (double sines
// rounded to float) and agreeing with the C library's sinf. Counts 5, 12 and 20 come out
// otherwise when the inner sine is not rounded to float.
struct EscapedCase {
  int32_t count;
  float value;
};
constexpr EscapedCase kEscapedValues[] = {
    {0, 0x1p-1f},          {1, 0x1.ca00a4p-1f},     {2, 0x1.4d9ffp-1f},          {3, 0x1.606d28p-2f},
    {4, 0x1.40ebdcp-3f},   {100, 0x1.ca9328p-1f},   {4999, 0x1.edcf6ap-2f},      {5000, 0x1.e694dp-2f},
    {5001, 0x1.df5ccep-2f}, {123456789, 0x1.543b6p-4f}, {INT32_MAX, 0x1.5bb278p-4f},
    {5, 0x1.6527fp-4f},    {12, 0x1.90cdfap-1f},    {20, 0x1.722956p-1f},
};

template <typename T>
class Painting : public ::testing::Test {
 protected:
  void SetUp() override {
    recorded.clear();
    sdl_seam::updates.clear();
    sdl_seam::unlocks = 0;
    sdl_seam::failLocks = false;
  }
  // A w x h engine whose pixels all sit at z, count n, with curIter n, clean or dirty.
  static std::unique_ptr<MandelModel<T>> Uniform(int w, int h, long double zr, long double zi,
                                                 int n, uint8_t dirty) {
    auto owned = engine_test::MakeEngine<T>(w, h, 0.0L, 0.0L, 1.0L, 1.0L);
    MandelModel<T>& engine = *owned;
    for (int i = 0; i < w * h; ++i) {
      engine.zRe[i] = static_cast<T>(zr);
      engine.zIm[i] = static_cast<T>(zi);
      engine.iterCount[i] = n;
      engine.dirty[i] = dirty;
    }
    engine.curIter = n;
    return owned;
  }
};
TYPED_TEST_SUITE(Painting, engine_test::Precisions);

// Exactly one SDL_UpdateRect, of the whole surface (x, y, w and h all 0).
void ExpectOneWholeSurfaceUpdate(SDL_Surface* screen) {
  ASSERT_EQ(sdl_seam::updates.size(), 1u);
  const sdl_seam::Update& update = sdl_seam::updates[0];
  EXPECT_EQ(update.surface, screen);
  EXPECT_EQ(update.x, 0);
  EXPECT_EQ(update.y, 0);
  EXPECT_EQ(update.w, 0u);
  EXPECT_EQ(update.h, 0u);
}

TYPED_TEST(Painting, DrawAfterConstructionPaintsEveryPixelInside) {
  MandelModel<TypeParam> engine(9, 7, -0.5L, 0.0L, 3.0L, 2.0L);
  SDL_Surface* screen = MakeSurface(9, 7).release();
  render_test::Surface owner(screen);
  engine.Draw(screen);
  const Uint32 expected = rainbow_sherbet(screen->format, 0.5f, 1.0f, 1.0f);
  ASSERT_EQ(expected, 0x0000FFFFu);
  for (int r = 0; r < 7; ++r)
    for (int k = 0; k < 9; ++k) EXPECT_EQ(PixelAt(screen, r, k), expected) << r << "," << k;
  for (int i = 0; i < 63; ++i) {
    EXPECT_EQ(engine.dirty[i], 1) << i;
    EXPECT_EQ(engine.alive[i], 1) << i;
  }
  ExpectOneWholeSurfaceUpdate(screen);
  EXPECT_EQ(sdl_seam::unlocks, 1);
}

TYPED_TEST(Painting, EscapingPixelIsPaintedOnceThenLeftAlone) {
  // c = 3: one Step takes z from 0 to 3 at count 1, and ReDraw finds m = 9 > 4.
  MandelModel<TypeParam> engine(1, 1, 3.0L, 0.0L, 1.0L, 1.0L);
  engine.Step();
  ASSERT_TRUE(SameBits(engine.zRe[0], TypeParam(3)));
  ASSERT_EQ(engine.iterCount[0], 1);
  ASSERT_EQ(engine.alive[0], 1);
  engine.colorFunc = Record;
  SDL_Surface* screen = MakeSurface(1, 1).release();
  render_test::Surface owner(screen);
  engine.ReDraw(screen);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_TRUE(SameBits(recorded[0].hue, 0.5f));
  EXPECT_TRUE(SameBits(recorded[0].saturation, 0.5f));
  EXPECT_TRUE(SameBits(recorded[0].value, 0x1.ca00a4p-1f));  // count 1
  EXPECT_EQ(PixelAt(screen, 0, 0), 0xC0000001u);
  EXPECT_EQ(engine.alive[0], 0);
  EXPECT_EQ(engine.dirty[0], 0);
  EXPECT_EQ(engine.iterCount[0], 1);
  engine.ReDraw(screen);
  EXPECT_EQ(recorded.size(), 1u);
  EXPECT_EQ(PixelAt(screen, 0, 0), 0xC0000001u);
}

TYPED_TEST(Painting, ShadingFollowsTheSinglePrecisionModulus) {
  struct Case {
    const char* what;
    long double zr, zi;
    int n;
    bool escapes;
    float hue, saturation, value;
  };
  const Case cases[] = {
      {"m = 0", 0.0L, 0.0L, 0, false, 0.5f, 1.0f, 1.0f},
      {"m = 0.5", 0.5L, 0.5L, 3, false, 0.625f, 0.0f, 0.75f},
      {"m = 4 exactly", 2.0L, 0.0L, 1, false, 0.5f, -7.0f, -1.0f},
      // m is 4 + 2^-38 in double and extended, but the test uses m rounded to single: 4.
      {"m rounds to 4", 2.0L + 0x1p-40L, 0.0L, 2, false, 0.5f, -7.0f, -1.0f},
      // One float step above 2 escapes in every precision.
      {"just outside", 2.0L + 0x1p-22L, 0.0L, 0, true, 0.5f, 1.0f - 0x1p-23f, 0.5f},
      {"count 4", 0.0L, -3.0L, 4, true, 0.25f, 0.5f, 0x1.40ebdcp-3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorded.clear();
    const auto owned = this->Uniform(1, 1, c.zr, c.zi, c.n, 1);
    MandelModel<TypeParam>& engine = *owned;
    engine.colorFunc = Record;
    SDL_Surface* screen = MakeSurface(1, 1).release();
    render_test::Surface owner(screen);
    engine.ReDraw(screen);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(SameBits(recorded[0].hue, c.hue)) << recorded[0].hue;
    EXPECT_TRUE(SameBits(recorded[0].saturation, c.saturation)) << recorded[0].saturation;
    EXPECT_TRUE(SameBits(recorded[0].value, c.value)) << recorded[0].value;
    EXPECT_EQ(engine.alive[0], c.escapes ? 0 : 1);
    EXPECT_EQ(engine.dirty[0], c.escapes ? 0 : 1);
  }
}

TYPED_TEST(Painting, OverflowedOrbitsPaintWithoutUndefinedConversions) {
  // Infinite and NaN saturations and hues reach the colour function; every conversion
  // then gives x86-64's result, so the colour is fixed.
  struct Case {
    const char* what;
    long double zr, zi;
    bool escapes;
    Uint32 pixel;
  };
  const Case cases[] = {
      {"m overflows single", 1e30L, 0.0L, true, 0x000000E4},  // only V (228) survives
      {"infinite z", kInf, 0.0L, true, 0x000000E4},
      {"infinite z on the left", -kInf, 0.0L, true, 0x00E40000},  // sextant 0 puts V in byte 2
      // A NaN hue takes sextant 0's fields, with q and t NaN: V alone, in byte 2.
      {"both infinite", kInf, kInf, true, 0x00E40000},
      {"both beyond float range", 1e300L, -1e300L, true, 0x00E40000},
      {"NaN z", kNaN, kNaN, false, 0x00000000},                   // never outside, all NaN
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto owned = this->Uniform(1, 1, c.zr, c.zi, 1, 1);
    MandelModel<TypeParam>& engine = *owned;
    SDL_Surface* screen = MakeSurface(1, 1).release();
    render_test::Surface owner(screen);
    engine.ReDraw(screen);
    EXPECT_EQ(PixelAt(screen, 0, 0), c.pixel);
    EXPECT_EQ(engine.alive[0], c.escapes ? 0 : 1);
    EXPECT_EQ(engine.dirty[0], c.escapes ? 0 : 1);
  }
}

TEST(PaintingDouble, OrbitsBeyondFloatRangeTakeSextantZero) {
  // c near (1e39, 1e39): one Step gives z = c, whose parts round to float infinity, so
  // the hue is arctan2(inf, inf), NaN, and every pixel shows sextant 0's V alone (228 in
  // byte 2); q and t are NaN and p is infinite, all converting to 0.
  engine_test::OnEveryVectorUnit([](const std::string& unit) {
    SCOPED_TRACE(unit);
    MandelModel<double> engine(20, 2, 1e39L, 1e39L, 1.0L, 1.0L);
    engine.Step();
    render_test::Surface screen = MakeSurface(20, 2);
    SDL_Surface* surface = screen.get();
    engine.ReDraw(surface);
    EXPECT_EQ(render_test::Pixels(surface), std::vector<Uint32>(40, 0x00E40000u));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(engine.alive[i], 0) << i;
  });
}

TYPED_TEST(Painting, PixelAheadOfTheViewWaitsUnlessForced) {
  const auto owned = this->Uniform(1, 1, 0.25L, 0.0L, 5, 1);
  MandelModel<TypeParam>& engine = *owned;
  engine.curIter = 4;
  engine.colorFunc = Record;
  SDL_Surface* screen = MakeSurface(1, 1).release();
  render_test::Surface owner(screen);
  engine.ReDraw(screen);
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(PixelAt(screen, 0, 0), kUntouched);
  EXPECT_EQ(engine.dirty[0], 1);
  engine.forceRepaint = 1;
  engine.ReDraw(screen);
  EXPECT_EQ(recorded.size(), 1u);
  EXPECT_EQ(PixelAt(screen, 0, 0), 0xC0000001u);
  EXPECT_EQ(engine.forceRepaint, 0);
  EXPECT_EQ(engine.dirty[0], 1);
}

TYPED_TEST(Painting, GroupsOfFourDecideWhatIsPainted) {
  // Row 0 has one dirty pixel in its first group, row 1 one in its second.
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "not forced");
    const auto owned = this->Uniform(8, 2, 0.0L, 0.0L, 0, 0);
    MandelModel<TypeParam>& engine = *owned;
    engine.dirty[2] = 1;
    engine.dirty[8 + 7] = 1;
    engine.forceRepaint = force ? 1 : 0;
    SDL_Surface* screen = MakeSurface(8, 2).release();
    render_test::Surface owner(screen);
    engine.ReDraw(screen);
    EXPECT_EQ(engine.forceRepaint, 0);
    for (int r = 0; r < 2; ++r) {
      for (int k = 0; k < 8; ++k) {
        const bool markedGroup = (r == 0 && k < 4) || (r == 1 && k >= 4);
        const bool marked = (r == 0 && k == 2) || (r == 1 && k == 7);
        const bool painted = force ? markedGroup : marked;
        EXPECT_EQ(PixelAt(screen, r, k), painted ? 0x0000FFFFu : kUntouched) << r << "," << k;
      }
    }
  }
}

TYPED_TEST(Painting, PartialLastGroupOfAWidth642Row) {
  MandelModel<TypeParam> engine(642, 3, -0.5L, 0.0L, 3.0L, 2.0L);
  SDL_Surface* screen = MakeSurface(642, 3).release();
  render_test::Surface owner(screen);
  engine.Draw(screen);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 642; ++k) ASSERT_EQ(PixelAt(screen, r, k), 0x0000FFFFu) << r << "," << k;
  // Only the last pixel of the middle row marked: the short group alone is painted.
  std::fill(engine.dirty, engine.dirty + 642 * 3, 0);
  engine.dirty[642 + 641] = 1;
  engine.zRe[642 + 641] = TypeParam(3);
  engine.ReDraw(screen);
  EXPECT_EQ(engine.alive[642 + 641], 0);
  EXPECT_EQ(engine.dirty[642 + 641], 0);
  EXPECT_NE(PixelAt(screen, 1, 641), 0x0000FFFFu);
  EXPECT_EQ(PixelAt(screen, 1, 640), 0x0000FFFFu);
}

// A state with every kind of pixel: fresh, inside, just escaped, escaped long ago,
// overflowed and NaN, ahead of the view or due, clean or dirty.
template <typename T>
void Scramble(MandelModel<T>& engine, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
  std::uniform_int_distribution<int> kind(0, 9), count(0, 12), coin(0, 3);
  for (int i = 0; i < engine.PixelCount(); ++i) {
    long double zr = coordinate(random), zi = coordinate(random);
    switch (kind(random)) {
      case 0: zr = zi = 0; break;
      case 1: zr *= 1e-3L; break;
      case 2: zr = kInf; break;
      case 3: zr = zi = kNaN; break;
      case 4: zr *= 1e30L; zi *= 1e25L; break;
      case 5: zr *= 1e300L; zi *= 1e300L; break;  // both beyond float range: a NaN hue
      case 6: zr = -2; zi = 0; break;  // m exactly the bailout: still inside
      case 7: zr *= 1e-12L; zi *= 1e-13L; break;  // 1 - 2m rounds to 1
      case 8: zr *= 1e-5L; zi *= 3e-6L; break;  // 2m near 2^-30
      default: break;
    }
    engine.zRe[i] = static_cast<T>(zr);
    engine.zIm[i] = static_cast<T>(zi);
    // Now and then a count far past the view, beyond the value table, or the largest.
    static const int32_t kDeep[] = {1000, EscapedValueTable::kMaxEntries - 1,
                                    EscapedValueTable::kMaxEntries, INT32_MAX};
    engine.iterCount[i] = kind(random) == 0 ? kDeep[coin(random)] : count(random);
    engine.alive[i] = coin(random) != 0;
    engine.dirty[i] = coin(random) != 0;
  }
  engine.curIter = 6;
  engine.targetIter = seed % 3 == 0 ? 9 : 0;
  engine.forceRepaint = seed % 2;
  // A radius that is not a power of two: the saturations may not take the exact shortcuts.
  if (seed % 5 == 4) engine.escapeRadius = static_cast<T>(3);
  SetColors(engine, static_cast<int>(seed));
}

TYPED_TEST(Painting, MatchesAPlainPassForEveryTeamSize) {
  const int width = 37, height = 23;  // odd sizes, fewer rows than the largest team
  for (unsigned seed = 0; seed < 10; ++seed) {
    SCOPED_TRACE(seed);
    MandelModel<TypeParam> expected(width, height, 0.0L, 0.0L, 1.0L, 1.0L);
    Scramble(expected, seed);
    render_test::Surface expectedScreen = MakeSurface(width, height);
    render_test::reference::ReDraw(expected, expectedScreen.get());
    for (const int threads : {1, 2, 3, 4, 7, 64}) {
      SCOPED_TRACE(threads);
      MandelModel<TypeParam> engine(width, height, 0.0L, 0.0L, 1.0L, 1.0L);
      Scramble(engine, seed);
      SDL_Surface* screen = MakeSurface(width, height).release();
      render_test::Surface owner(screen);
      engine_test::WithTeamSize(threads, [&] { engine.ReDraw(screen); });
      EXPECT_EQ(render_test::Pixels(screen), render_test::Pixels(expectedScreen.get()));
      EXPECT_TRUE(engine_test::SameState(engine, expected));
    }
  }
}

TEST(EscapedValues, TableHoldsTheWorkedValuesAndStaysBounded) {
  EscapedValueTable table;
  table.Cover(-5);
  EXPECT_EQ(table.Size(), 0);
  table.Cover(5000);  // grown by the team
  ASSERT_EQ(table.Size(), 5001);
  table.Cover(10);  // never shrinks
  EXPECT_EQ(table.Size(), 5001);
  for (const EscapedCase& c : kEscapedValues) {
    EXPECT_TRUE(SameBits(EscapedValue(c.count), c.value)) << c.count;
    EXPECT_TRUE(SameBits(table(c.count), c.value)) << c.count;
  }
  EXPECT_TRUE(SameBits(table(-1), EscapedValue(-1)));
  for (int32_t n = 0; n < table.Size(); ++n) ASSERT_TRUE(SameBits(table.Data()[n], EscapedValue(n))) << n;
  // The deepest count asks for no more than the bound.
  table.Cover(INT32_MAX);
  EXPECT_EQ(table.Size(), EscapedValueTable::kMaxEntries);
  EXPECT_TRUE(SameBits(table(INT32_MAX), EscapedValue(INT32_MAX)));
}

TYPED_TEST(Painting, LanesMatchThePlainPassOnEveryVectorUnit) {
  // Widths with and without a part-vector tail on every unit; all five colour functions,
  // with and without a forced repaint.
  for (const int width : {37, 64}) {
    const int height = 9;
    for (unsigned seed = 0; seed < 10; ++seed) {
      SCOPED_TRACE(testing::Message() << "width " << width << " seed " << seed);
      MandelModel<TypeParam> expected(width, height, 0.0L, 0.0L, 1.0L, 1.0L);
      Scramble(expected, seed);
      render_test::Surface expectedScreen = MakeSurface(width, height);
      render_test::reference::ReDraw(expected, expectedScreen.get());
      engine_test::OnEveryVectorUnit([&](const std::string& unit) {
    SCOPED_TRACE(unit);
    ASSERT_EQ(PaintLaneTargetName(), unit) << "the painting lanes did not switch";
        MandelModel<TypeParam> engine(width, height, 0.0L, 0.0L, 1.0L, 1.0L);
        Scramble(engine, seed);
        render_test::Surface screen = MakeSurface(width, height);
        SDL_Surface* surface = screen.get();
        engine.ReDraw(surface);
        EXPECT_EQ(render_test::Pixels(surface), render_test::Pixels(expectedScreen.get()));
        EXPECT_TRUE(engine_test::SameState(engine, expected));
      });
    }
  }
}

TYPED_TEST(Painting, UnlockableSurfaceKeepsEveryMarkForTheNextPass) {
  const auto owned = this->Uniform(3, 2, 0.0L, 0.0L, 1, 1);
  MandelModel<TypeParam>& engine = *owned;
  engine.zRe[4] = TypeParam(3);  // would be found outside
  engine.forceRepaint = 1;
  SDL_Surface* screen = MakeSurface(3, 2).release();
  render_test::Surface owner(screen);
  sdl_seam::failLocks = true;
  engine.ReDraw(screen);
  sdl_seam::failLocks = false;
  EXPECT_EQ(render_test::Pixels(screen), std::vector<Uint32>(6, kUntouched));
  EXPECT_EQ(engine.forceRepaint, 1);
  EXPECT_EQ(engine.alive[4], 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(engine.dirty[i], 1) << i;
  EXPECT_EQ(sdl_seam::unlocks, 0);
  ASSERT_EQ(sdl_seam::updates.size(), 1u);
  EXPECT_EQ(sdl_seam::updates[0].surface, screen);

  engine.ReDraw(screen);
  EXPECT_EQ(engine.forceRepaint, 0);
  EXPECT_EQ(engine.alive[4], 0);
  EXPECT_EQ(engine.dirty[4], 0);
  EXPECT_EQ(PixelAt(screen, 0, 0), 0x0000FFFFu);
  EXPECT_EQ(sdl_seam::unlocks, 1);
}

TYPED_TEST(Painting, CleanPassStillShowsTheWholeSurface) {
  const auto owned = this->Uniform(5, 3, 0.0L, 0.0L, 0, 0);
  MandelModel<TypeParam>& engine = *owned;
  SDL_Surface* screen = MakeSurface(5, 3).release();
  render_test::Surface owner(screen);
  engine.ReDraw(screen);
  EXPECT_EQ(render_test::Pixels(screen), std::vector<Uint32>(15, kUntouched));
  ExpectOneWholeSurfaceUpdate(screen);
}

TYPED_TEST(Painting, SurfaceOfAnotherSizeIsNeverWrittenOutside) {
  {
    // Smaller than the engine: only the overlap is painted (the sanitizer build checks
    // that nothing beyond it is touched).
    MandelModel<TypeParam> engine(9, 7, 0.0L, 0.0L, 1.0L, 1.0L);
    SDL_Surface* screen = MakeSurface(5, 4).release();
    render_test::Surface owner(screen);
    engine.Draw(screen);
    EXPECT_EQ(render_test::Pixels(screen), std::vector<Uint32>(20, 0x0000FFFFu));
  }
  {
    // Larger: rows go through the pitch, and the rest keeps what it had.
    MandelModel<TypeParam> engine(5, 3, 0.0L, 0.0L, 1.0L, 1.0L);
    SDL_Surface* screen = MakeSurface(8, 6).release();
    render_test::Surface owner(screen);
    engine.Draw(screen);
    for (int r = 0; r < 6; ++r)
      for (int k = 0; k < 8; ++k)
        EXPECT_EQ(PixelAt(screen, r, k), r < 3 && k < 5 ? 0x0000FFFFu : kUntouched) << r << "," << k;
  }
}

}  // namespace
