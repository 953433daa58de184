// Zoom: the spans scaled first, the quarter-grid paths for exactly 2 and 0.5 on sides
// that are multiples of four, the reset path for everything else, and the counters.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/view_change_team.h"
#include "support/engine_test_support.h"
#include "support/view_change_reference.h"

namespace {

using namespace engine_test;

// The fixture holds no state: it exists so that each test below runs once for every type in
// Precisions, which the bodies read as TypeParam.
template <typename T>
class ZoomTest : public ::testing::Test {};
TYPED_TEST_SUITE(ZoomTest, Precisions);

// All four values are exact in binary floating point, so converting them to T loses nothing. On
// 640x480 they give square pixels: 4/640 = 3/480 = 0.00625.
constexpr long double kCenterRe = -0.5L, kCenterIm = 0.125L, kSpanRe = 4, kSpanIm = 3;
// The rescale paths need sides that are multiples of this.
constexpr int kGroup = 4;

// Distinct, non-reset state everywhere, with escaped and alive pixels mixed.
template <typename T>
std::unique_ptr<MandelModel<T>> PatternedEngine(int width, int height) {
  auto engine = MakeEngine<T>(width, height, kCenterRe, kCenterIm, kSpanRe, kSpanIm);
  // zRe and zIm differ from pixel to pixel, so a pixel copied from the wrong place shows up.
  for (int i = 0; i < engine->PixelCount(); ++i) {
    engine->zRe[i] = T(i + 1);
    engine->zIm[i] = T(-i - 2);
    // Indices with i % 5 of 0, 2 or 4 are escaped, 1 and 3 alive. The counts below run from 1 to
    // 991 and are never 0.
    engine->alive[i] = (i % 5) % 2 == 0 ? 0 : 1;
    engine->iterCount[i] = i % 991 + 1;
    engine->dirty[i] = 0;
  }
  // The two counts differ, so a target taken from the old curIter (40) can be told from one left
  // as it was (70).
  engine->curIter = 40;
  engine->targetIter = 70;
  engine->forceRepaint = 0;
  return engine;
}

// Takes the snapshot made just before a single Zoom. The centre must keep its bits while both
// spans scale, and the coordinates must be those of an engine built directly for the new view.
template <typename T>
void ExpectScaledView(const MandelModel<T>& e, const Snapshot<T>& old, float factor) {
  EXPECT_TRUE(SameBits(e.spanRe, old.spanRe * factor));
  EXPECT_TRUE(SameBits(e.spanIm, old.spanIm * factor));
  EXPECT_TRUE(SameBits(e.centerRe, old.centerRe));
  EXPECT_TRUE(SameBits(e.centerIm, old.centerIm));
  ExpectMappedLikeAFreshEngine(e);
}

TYPED_TEST(ZoomTest, OutPacksEverySecondPixelIntoTheCentre) {
  using T = TypeParam;
  auto engine = PatternedEngine<T>(640, 480);
  const Snapshot<T> old(*engine);
  engine->Zoom(2.0f);
  ExpectScaledView(*engine, old, 2.0f);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int i = y * 640 + x;
      if (x >= 160 && x < 480 && y >= 120 && y < 360) {
        // Pixel spacing doubles about a fixed centre, so the old view shrinks to the middle
        // 320x240 block. New pixel (161, 121) has j = 1 and r = 1 and comes from old index 2 * 640
        // + 2 = 1282, which is old pixel (2, 2).
        const int j = x - 160, r = y - 120;
        ASSERT_TRUE(SamePixel(*engine, i, old, 2 * r * 640 + 2 * j)) << x << "," << y;
        ASSERT_TRUE(SameBits(engine->cRe[x], old.cRe[2 * j]));
        ASSERT_TRUE(SameBits(engine->cIm[y], old.cIm[2 * r]));
      } else {
        ASSERT_TRUE(IsReset(*engine, i)) << x << "," << y;
      }
    }
  }
  ExpectMovedBookkeeping(*engine, 40);
}

TYPED_TEST(ZoomTest, InSpreadsTheEscapedPixelsOfTheCentre) {
  using T = TypeParam;
  auto engine = PatternedEngine<T>(640, 480);
  const Snapshot<T> old(*engine);
  engine->Zoom(0.5f);
  ExpectScaledView(*engine, old, 0.5f);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int i = y * 640 + x;
      // The old middle block now fills the view, and only even rows and columns fall on old
      // points. New (0, 0) comes from (160, 120), index 76960, which is escaped and kept; new (2,
      // 0) comes from index 76961, which is alive and so is reset.
      const int source = (160 + x / 2) + (120 + y / 2) * 640;
      if (x % 2 == 0 && y % 2 == 0 && old.alive[source] == 0) {
        ASSERT_TRUE(SamePixel(*engine, i, old, source)) << x << "," << y;
        ASSERT_TRUE(SameBits(engine->cRe[x], old.cRe[160 + x / 2]));
        ASSERT_TRUE(SameBits(engine->cIm[y], old.cIm[120 + y / 2]));
      } else {
        ASSERT_TRUE(IsReset(*engine, i)) << x << "," << y;
      }
    }
  }
  ExpectMovedBookkeeping(*engine, 40);
}

TYPED_TEST(ZoomTest, OutThenInRestoresTheEscapedEvenPixels) {
  using T = TypeParam;
  auto engine = PatternedEngine<T>(640, 480);
  const Snapshot<T> old(*engine);
  // Zooming out moves old (2, 0) to (161, 120), and zooming in brings it back. Odd rows and
  // columns are lost in the first zoom, alive pixels in the second.
  engine->Zoom(2.0f);
  engine->Zoom(0.5f);
  EXPECT_TRUE(SameBits(engine->spanRe, old.spanRe));
  EXPECT_TRUE(SameBits(engine->spanIm, old.spanIm));
  EXPECT_TRUE(SameValues("cRe", Snapshot<T>(*engine).cRe, old.cRe));
  EXPECT_TRUE(SameValues("cIm", Snapshot<T>(*engine).cIm, old.cIm));
  for (int i = 0; i < 640 * 480; ++i) {
    const int x = i % 640, y = i / 640;
    if (x % 2 == 0 && y % 2 == 0 && old.alive[i] == 0) {
      ASSERT_TRUE(SamePixel(*engine, i, old, i)) << x << "," << y;
    } else {
      ASSERT_TRUE(IsReset(*engine, i)) << x << "," << y;
    }
  }
}

// Every other factor, and sides that are not multiples of four, reset through Clear:
// the state is a fresh engine's for the scaled view and forceRepaint is left alone.
TYPED_TEST(ZoomTest, OtherFactorsAndSizesReset) {
  using T = TypeParam;
  struct Case {
    int width, height;
    float factor;
  };
  // 642 and 482 are even but leave 2 when divided by four. The nextafter factors lie one float
  // step from 2 and 0.5, so a comparison with a tolerance would fail here. NaN makes both spans
  // NaN, which a comparison of bits can still match.
  const Case cases[] = {
      {642, 480, 2.0f},  {640, 482, 0.5f},   {640, 480, 0.25f},
      {640, 480, 0.125f}, {640, 480, 1.0f},  {640, 480, std::nextafter(2.0f, 3.0f)},
      {640, 480, std::nextafter(0.5f, 0.0f)}, {64, 48, std::nanf("")}, {5, 5, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " Zoom(" << c.factor << ")");
    for (uint8_t repaint : {uint8_t{0}, uint8_t{1}}) {
      auto engine = PatternedEngine<T>(c.width, c.height);
      engine->forceRepaint = repaint;
      const Snapshot<T> old(*engine);
      engine->Zoom(c.factor);
      EXPECT_TRUE(SameBits(engine->spanRe, old.spanRe * c.factor));
      EXPECT_TRUE(SameBits(engine->spanIm, old.spanIm * c.factor));
      auto fresh = MakeEngine<T>(c.width, c.height, old.centerRe, old.centerIm,
                                 old.spanRe * c.factor, old.spanIm * c.factor);
      // Whichever flag value went in must come out of the reset, so the fresh engine is given the
      // same one.
      fresh->forceRepaint = repaint;
      EXPECT_TRUE(SameState(*engine, *fresh));
    }
  }
}

TYPED_TEST(ZoomTest, TargetIsThePreviousCurIter) {
  using T = TypeParam;
  for (float factor : {2.0f, 0.5f}) {
    // Both sides are multiples of four, so these factors take the quarter-grid paths. The old
    // target of 50 must give way even to a curIter of 0.
    auto engine = MakeEngine<T>(16, 8, 0, 0, 1, 1);
    engine->curIter = 0;
    engine->targetIter = 50;
    engine->Zoom(factor);
    EXPECT_EQ(engine->curIter, 0);
    EXPECT_EQ(engine->targetIter, 0);
  }
}

// Kept pixels really are the same points: iterating on from them matches a fresh engine
// of the zoomed view at those pixels.
TYPED_TEST(ZoomTest, KeptPixelsContinueAsAFreshViewWould) {
  using T = TypeParam;
  auto engine = MakeEngine<T>(48, 32, -0.75L, 0.1L, 0.5L, 0.33L);
  for (int i = 0; i < 15; ++i) engine->Step();
  engine->Zoom(2.0f);
  // The kept pixels already have 15 steps behind them. To match 30 steps of a fresh view they may
  // advance in only 15 of these 30; in the others they wait for the reset pixels to catch up.
  for (int i = 0; i < 30; ++i) engine->Step();
  auto fresh = MakeEngine<T>(48, 32, -0.75L, 0.1L, engine->spanRe, engine->spanIm);
  for (int i = 0; i < 30; ++i) fresh->Step();
  // Only the middle block, a quarter in from each side (48/4 = 12, 32/4 = 8), holds kept pixels.
  for (int y = 8; y < 24; ++y) {
    for (int x = 12; x < 36; ++x) {
      const int i = y * 48 + x;
      ASSERT_TRUE(SamePixel(*engine, i, Snapshot<T>(*fresh), i)) << x << "," << y;
    }
  }
}

// The team's rows against the plain one-thread rescale, for views on both sides of the
// size where the team starts to share the work and every team size; 0.25 resets.
TYPED_TEST(ZoomTest, MatchesAPlainSerialZoomForEveryTeamSize) {
  using T = TypeParam;
  // Rounds up to a multiple of kGroup that puts the view above the threshold. Were that 100000,
  // tall would be (781 / 4 + 1) * 4 = 784, and 128 * 784 = 100352.
  const int tall = (kParallelViewChangePixels / 128 / kGroup + 1) * kGroup;
  const int wide = (kParallelViewChangePixels / kGroup + 1) * kGroup;
  struct View {
    int width, height;
  };
  const View views[] = {{128, tall}, {wide, 4}, {4, wide}, {12, 8}, {4, 4}};
  for (const View& v : views) {
    for (float factor : {2.0f, 0.5f, 0.25f}) {
      auto expected = PatternedEngine<T>(v.width, v.height);
      reference::Zoom(*expected, factor);
      // 140 threads are more than the rows of the small views, so some threads may get no row.
      // Zoom works in place, so each team size starts from a new engine, while the expected one is
      // reused.
      for (int threads : {1, 2, 3, 7, 140}) {
        auto engine = PatternedEngine<T>(v.width, v.height);
        WithTeamSize(threads, [&] { engine->Zoom(factor); });
        ASSERT_TRUE(SameState(*engine, *expected))
            << v.width << "x" << v.height << " Zoom(" << factor << ") with " << threads << " threads";
      }
    }
  }
}

}  // namespace
