// Pan: the whole-pixel shift, the new centre and c values, the single move of the pixel
// state with the strips that come into view reset, the counters, and arguments that no
// caller passes but that must stay inside the arrays.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/view_change_team.h"
#include "support/engine_test_support.h"
#include "support/view_change_reference.h"

namespace {

using namespace engine_test;

template <typename T>
class PanTest : public ::testing::Test {};
TYPED_TEST_SUITE(PanTest, Precisions);

constexpr long double kCenterRe = -0.5L, kCenterIm = 0.25L, kSpanRe = 3, kSpanIm = 2.25L;

// Every pixel distinct and none in the reset state, so any misplaced or missed element
// shows; dirty is cleared so the pan must mark it.
template <typename T>
std::unique_ptr<MandelModel<T>> PatternedEngine(int width, int height) {
  auto engine = MakeEngine<T>(width, height, kCenterRe, kCenterIm, kSpanRe, kSpanIm);
  for (int i = 0; i < engine->PixelCount(); ++i) {
    engine->zRe[i] = T(i + 1);
    engine->zIm[i] = T(-i - 2);
    engine->alive[i] = i % 3 == 0 ? 0 : 1;
    engine->iterCount[i] = i % 997 + 1;
    engine->dirty[i] = 0;
  }
  engine->curIter = 50;
  engine->targetIter = 0;
  return engine;
}

// The centre moved by sx and sy whole pixels, and c exactly as a fresh engine there maps it.
template <typename T>
void ExpectViewMovedBy(const MandelModel<T>& e, const Snapshot<T>& old, int sx, int sy) {
  const float fx = static_cast<float>(sx) / static_cast<float>(e.width);
  const float fy = static_cast<float>(sy) / static_cast<float>(e.height);
  EXPECT_TRUE(SameBits(e.centerRe, old.centerRe + old.spanRe * static_cast<long double>(fx)));
  EXPECT_TRUE(SameBits(e.centerIm, old.centerIm + old.spanIm * static_cast<long double>(fy)));
  EXPECT_TRUE(SameBits(e.spanRe, old.spanRe));
  EXPECT_TRUE(SameBits(e.spanIm, old.spanIm));
  ExpectMappedLikeAFreshEngine(e);
}

TYPED_TEST(PanTest, ShiftsByWholePixelsAndResetsTheIncomingStrips) {
  using T = TypeParam;
  struct Case {
    int width, height;
    float dx, dy;
    int sx, sy;
  };
  const Case cases[] = {
      {640, 480, 0.125f, 0, 80, 0},         {640, 480, -0.125f, 0, -80, 0},
      {640, 480, 0, 0.125f, 0, 60},         {640, 480, 0, -0.125f, 0, -60},
      {640, 480, 0.125f, -0.125f, 80, -60}, {640, 480, -0.25f, 0.25f, -160, 120},
      {500, 480, 0.125f, 0, 62, 0},         {500, 480, -0.125f, 0.125f, -62, 60},
      {641, 480, -0.2f, 0, -128, 0},        {641, 480, 0.2f, -0.2f, 128, -96},
      {640, 480, 0.001f, 0, 0, 0},          {640, 480, 0, 0, 0, 0},
      {7, 5, 0.99f, -0.99f, 6, -4},         {1, 1, 0.5f, 0.5f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " Pan(" << c.dx << ", "
                                      << c.dy << ")");
    auto engine = PatternedEngine<T>(c.width, c.height);
    const Snapshot<T> old(*engine);
    engine->Pan(c.dx, c.dy);
    ExpectViewMovedBy(*engine, old, c.sx, c.sy);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const int i = y * c.width + x;
        const int oldX = x + c.sx, oldY = y + c.sy;
        if (oldX >= 0 && oldX < c.width && oldY >= 0 && oldY < c.height) {
          ASSERT_TRUE(SamePixel(*engine, i, old, oldY * c.width + oldX)) << x << "," << y;
        } else {
          ASSERT_TRUE(IsReset(*engine, i)) << x << "," << y;
        }
      }
    }
    ExpectMovedBookkeeping(*engine, 50);
  }
}

// The worked examples in literal values: the centre moves by the whole pixels, as a
// fraction of the size taken in float, times the span.
TYPED_TEST(PanTest, CentreOfTheWorkedExamples) {
  using T = TypeParam;
  struct Case {
    int width, height;
    float dx, dy;
    long double centerRe, centerIm;
  };
  const Case cases[] = {
      {640, 480, 0.125f, 0, -0.125L, 0.25L},          // 80 columns, an eighth of the span of 3
      {640, 480, 0, 0.125f, -0.5L, 0.53125L},         // 60 rows, an eighth of 2.25
      {500, 480, 0.125f, 0, -0x1.0624dep-3L, 0.25L},  // 62 columns: -0.5 + 3 * (62 / 500 in float)
      {641, 480, -0.2f, 0, -0x1.195c418p+0L, 0.25L},  // -128 columns, truncated from -128.2
      {640, 480, 0.001f, 0, -0.5L, 0.25L},            // less than a pixel moves nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " Pan(" << c.dx << ", " << c.dy << ")");
    auto engine = MakeEngine<T>(c.width, c.height, kCenterRe, kCenterIm, kSpanRe, kSpanIm);
    engine->Pan(c.dx, c.dy);
    EXPECT_TRUE(SameBits(engine->centerRe, c.centerRe)) << static_cast<double>(engine->centerRe);
    EXPECT_TRUE(SameBits(engine->centerIm, c.centerIm)) << static_cast<double>(engine->centerIm);
  }
}

TYPED_TEST(PanTest, TargetKeepsTheGreaterCounter) {
  using T = TypeParam;
  struct Case {
    int curIter, targetIter, expectedTarget;
  };
  for (const Case& c : {Case{50, 0, 50}, Case{0, 50, 50}, Case{30, 70, 70}, Case{0, 0, 0}}) {
    auto engine = MakeEngine<T>(16, 8, 0, 0, 1, 1);
    engine->curIter = c.curIter;
    engine->targetIter = c.targetIter;
    engine->Pan(0.125f, 0);
    EXPECT_EQ(engine->curIter, 0);
    EXPECT_EQ(engine->targetIter, c.expectedTarget);
  }
}

// After a pan from a caught-up view, catching up iterates exactly the incoming strip and
// gives what a fresh engine at the new centre computes there.
TYPED_TEST(PanTest, CatchingUpRefillsOnlyTheNewStrip) {
  using T = TypeParam;
  auto engine = MakeEngine<T>(40, 24, -0.5L, 0, 3, 2);
  engine->Jump(60);
  engine->Pan(0.25f, 0);
  const Snapshot<T> kept(*engine);
  engine->Jump(engine->targetIter);
  auto fresh = MakeEngine<T>(40, 24, engine->centerRe, engine->centerIm, 3, 2);
  fresh->Jump(60);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 40; ++x) {
      const int i = y * 40 + x;
      if (x < 30) {
        ASSERT_TRUE(SamePixel(*engine, i, kept, i));
      } else {
        ASSERT_TRUE(SamePixel(*engine, i, Snapshot<T>(*fresh), i));
      }
    }
  }
}

// Fractions of the whole size or more keep nothing but still move the centre; fractions
// that are not finite leave their axis where it is. None may touch memory outside the
// arrays (the sanitizer build checks that).
TYPED_TEST(PanTest, OutOfRangeFractionsStayWellDefined) {
  using T = TypeParam;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float dx, dy;
    long double moveRe, moveIm;  // expected centre moves as fractions of the spans
    bool keepsNothing;
  };
  const Case cases[] = {
      {1.0f, 0, 1.0L, 0, true},
      {-1.5f, 0.125f, -1.5L, 0.125L, true},
      {0, 3.0f, 0, 3.0L, true},
      {1e30f, 0, static_cast<long double>(std::trunc(1e30f * 64.0f) / 64.0f), 0, true},
      {nan, 0.125f, 0, 0.125L, false},
      {inf, -inf, 0, 0, false},
      {0.25f, nan, 0.25L, 0, false},
      {3e38f, 0, 0, 0, false},  // the product overflows to infinity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Pan(" << c.dx << ", " << c.dy << ")");
    auto engine = PatternedEngine<T>(64, 48);
    const Snapshot<T> old(*engine);
    engine->Pan(c.dx, c.dy);
    EXPECT_TRUE(SameBits(engine->centerRe, old.centerRe + old.spanRe * c.moveRe));
    EXPECT_TRUE(SameBits(engine->centerIm, old.centerIm + old.spanIm * c.moveIm));
    const int sx = c.keepsNothing ? 0 : static_cast<int>(std::trunc(c.moveRe * 64));
    const int sy = c.keepsNothing ? 0 : static_cast<int>(std::trunc(c.moveIm * 48));
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        const int i = y * 64 + x;
        const int oldX = x + sx, oldY = y + sy;
        const bool kept = !c.keepsNothing && oldX < 64 && oldY < 48 && oldX >= 0 && oldY >= 0;
        if (kept) {
          ASSERT_TRUE(SamePixel(*engine, i, old, oldY * 64 + oldX)) << x << "," << y;
        } else {
          ASSERT_TRUE(IsReset(*engine, i)) << x << "," << y;
        }
      }
    }
    ExpectMovedBookkeeping(*engine, 50);
  }
}

// The team's rows and chains against the plain one-thread move of the whole line, for
// views on both sides of the size where the team starts to share the work, every team
// size and every kind of shift.
TYPED_TEST(PanTest, MatchesAPlainSerialPanForEveryTeamSize) {
  using T = TypeParam;
  const int tall = kParallelViewChangePixels / 128 + 3;  // odd, just above the size
  struct View {
    int width, height;
  };
  const View views[] = {{129, tall},  {kParallelViewChangePixels + 7, 1},
                        {1, kParallelViewChangePixels + 1}, {64, 48}, {7, 5}, {1, 1}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, float> shifts[] = {
      {0.125f, 0},   {-0.125f, 0},   {0, 0.125f},        {0, -0.125f},    {0.2f, -0.2f},
      {-0.0625f, 0.0625f}, {0.99f, -0.99f}, {-0.03f, 0.01f}, {0.01f, -0.03f}, {0, 0},
      {1.0f, 0},     {0.5f, -1.5f},  {nan, 0.25f},       {-inf, inf},
  };
  for (const View& v : views) {
    for (const auto& shift : shifts) {
      auto expected = PatternedEngine<T>(v.width, v.height);
      reference::Pan(*expected, shift.first, shift.second);
      for (int threads : {1, 2, 3, 7, 140}) {
        auto engine = PatternedEngine<T>(v.width, v.height);
        WithTeamSize(threads, [&] { engine->Pan(shift.first, shift.second); });
        ASSERT_TRUE(SameState(*engine, *expected))
            << v.width << "x" << v.height << " Pan(" << shift.first << ", " << shift.second
            << ") with " << threads << " threads";
      }
    }
  }
}

// PanPixels moves the arrays as a pan of the same whole pixels does, and puts the centre
// exactly on the c that a long double mapping gives the pixel it was sx, sy from.
TYPED_TEST(PanTest, PanPixelsCentresOnThePixelsCAndKeepsPixels) {
  using T = TypeParam;
  struct Case {
    int width, height, sx, sy;
  };
  const Case cases[] = {{640, 480, 80, 0},   {641, 480, -128, 7}, {64, 48, 31, -24}, {64, 48, -32, 23},
                        {7, 5, 3, -2},       {7, 5, 0, 0},        {1, 1, 0, 0},      {64, 48, 64, 0},
                        {64, 48, 0, -48},    {64, 48, -900, 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " PanPixels(" << c.sx << ", " << c.sy
                                      << ")");
    auto engine = PatternedEngine<T>(c.width, c.height);
    auto expected = PatternedEngine<T>(c.width, c.height);
    const bool keepsNothing = std::abs(c.sx) >= c.width || std::abs(c.sy) >= c.height;
    if (keepsNothing) {
      reference::Pan(*expected, 1.0f, 1.0f);
    } else {
      // Exact fractions of these sizes truncate to the same whole pixels.
      reference::Pan(*expected, (static_cast<float>(c.sx) + 0.5f * (c.sx > 0) - 0.5f * (c.sx < 0)) / static_cast<float>(c.width),
                     (static_cast<float>(c.sy) + 0.5f * (c.sy > 0) - 0.5f * (c.sy < 0)) / static_cast<float>(c.height));
    }
    engine->PanPixels(c.sx, c.sy);
    // The pixel's c in a long double engine of the old view, where it lies in the window.
    const long double re = kCenterRe + kSpanRe * static_cast<long double>(c.sx) / c.width;
    const long double im = kCenterIm + kSpanIm * static_cast<long double>(c.sy) / c.height;
    if (!keepsNothing) {
      auto mapped = MakeEngine<long double>(c.width, c.height, kCenterRe, kCenterIm, kSpanRe, kSpanIm);
      EXPECT_TRUE(SameBits(mapped->cRe[c.width / 2 + c.sx], re));
      EXPECT_TRUE(SameBits(mapped->cIm[c.height / 2 + c.sy], im));
    }
    EXPECT_TRUE(SameBits(engine->centerRe, re));
    EXPECT_TRUE(SameBits(engine->centerIm, im));
    ExpectMappedLikeAFreshEngine(*engine);
    // Apart from the centre, the state is the pan's.
    expected->centerRe = engine->centerRe;
    expected->centerIm = engine->centerIm;
    expected->MapPixelsToPlane();
    EXPECT_TRUE(SameState(*engine, *expected));
    ExpectMovedBookkeeping(*engine, 50);
  }
}

}  // namespace
