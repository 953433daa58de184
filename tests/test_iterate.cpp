// Step and Jump: the iteration and escape rules, the counters, ahead pixels, the block
// bound, the overflow mend, orbits that repeat, and bit-for-bit agreement with a plain
// scalar run whatever the team size.

#include <gtest/gtest.h>
#include <omp.h>

#include <climits>
#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "engine/round_robin_rows.h"
#include "support/engine_test_support.h"

namespace {

using namespace engine_test;

template <typename T>
class IterateTest : public ::testing::Test {};
TYPED_TEST_SUITE(IterateTest, Precisions);

// The count at which c (real) escapes, or -1 if it does not below limit.
template <typename T>
int EscapeCount(T c, int limit) {
  T zr = 0, zi = 0;
  for (int k = 0; k < limit; ++k) {
    if (reference::Outside(zr, zi, T(4))) return k;
    reference::Iterate(zr, zi, c, T(0));
  }
  return -1;
}

// A real c just right of the cusp at 1/4 that escapes exactly at count.
template <typename T>
T RealEscapingAt(int count) {
  for (int step = 1; step < 200000; ++step) {
    const T c = T(0.25L + 0.5L / step);
    if (EscapeCount(c, count + 1) == count) return c;
  }
  ADD_FAILURE() << "no c escapes at " << count;
  return T(0);
}

// One row of nine pixels, so the probe samples exactly columns 0 and 8.
template <typename T>
std::unique_ptr<MandelModel<T>> RowOfNine(const std::vector<T>& cRe) {
  auto engine = MakeEngine<T>(9, 1, 0, 0, 1, 1);
  for (int k = 0; k < 9; ++k) engine->cRe[k] = cRe[k];
  engine->cIm[0] = 0;
  return engine;
}

TYPED_TEST(IterateTest, FirstStepSetsEveryZToC) {
  using T = TypeParam;
  auto engine = MakeEngine<T>(9, 7, -0.5L, 0.1L, 3, 2.5L);
  engine->Step();
  EXPECT_EQ(engine->curIter, 1);
  for (int r = 0; r < 7; ++r) {
    for (int k = 0; k < 9; ++k) {
      const int i = r * 9 + k;
      ASSERT_EQ(engine->alive[i], 1);
      ASSERT_EQ(engine->iterCount[i], 1);
      ASSERT_TRUE(SameBits(engine->zRe[i], engine->cRe[k]));
      ASSERT_TRUE(SameBits(engine->zIm[i], engine->cIm[r]));
    }
  }
}

// c = 3 is tested at 0, iterates to 3 and is found outside at count 1 with z = 3 kept;
// c = -2 sits at |z|^2 = 4 forever, which is not outside.
TYPED_TEST(IterateTest, EscapeIsStrictAndTestedBeforeIterating) {
  using T = TypeParam;
  auto engine = MakeEngine<T>(2, 1, 0, 0, 1, 1);
  engine->cRe[0] = 3;
  engine->cRe[1] = -2;
  engine->cIm[0] = 0;
  engine->Step();
  EXPECT_EQ(engine->alive[0], 1);
  EXPECT_EQ(engine->iterCount[0], 1);
  engine->Step();
  EXPECT_EQ(engine->alive[0], 0);
  EXPECT_EQ(engine->iterCount[0], 1);
  EXPECT_TRUE(SameBits(engine->zRe[0], T(3)));
  EXPECT_TRUE(SameBits(engine->zIm[0], T(0)));
  for (int i = 0; i < 20; ++i) engine->Step();
  EXPECT_EQ(engine->alive[1], 1);
  EXPECT_EQ(engine->iterCount[1], 22);
  EXPECT_TRUE(SameBits(engine->zRe[1], T(2)));
  engine->Jump(1000);
  EXPECT_EQ(engine->alive[1], 1);
  EXPECT_EQ(engine->iterCount[1], 1000);
  EXPECT_TRUE(SameBits(engine->zRe[1], T(2)));
  EXPECT_EQ(engine->iterCount[0], 1);
}

TYPED_TEST(IterateTest, StepKeepsTargetOnlyWhileAheadOfTheView) {
  using T = TypeParam;
  struct Case {
    int curIter, targetIter, expectedCur, expectedTarget;
  };
  for (const Case& c : {Case{4, 5, 5, 5}, Case{5, 5, 6, 0}, Case{6, 5, 7, 0}, Case{0, 0, 1, 0}}) {
    auto engine = MakeEngine<T>(3, 3, 0, 0, 1, 1);
    engine->curIter = c.curIter;
    engine->targetIter = c.targetIter;
    engine->Step();
    EXPECT_EQ(engine->curIter, c.expectedCur);
    EXPECT_EQ(engine->targetIter, c.expectedTarget);
  }
}

TYPED_TEST(IterateTest, StepLeavesPixelsAheadOfTheViewAlone) {
  using T = TypeParam;
  auto engine = MakeEngine<T>(3, 1, 0, 0, 0.5L, 0.5L);
  engine->curIter = 6;
  engine->iterCount[1] = 7;
  engine->Step();
  EXPECT_EQ(engine->iterCount[1], 7);
  EXPECT_TRUE(SameBits(engine->zRe[1], T(0)));
  EXPECT_EQ(engine->iterCount[0], 1);
  engine->Step();
  EXPECT_EQ(engine->iterCount[1], 8);
}

// At the top of the int range nothing can count one more: curIter and a pixel's count
// stay at INT_MAX instead of overflowing, while the escape test still runs.
TYPED_TEST(IterateTest, StepSaturatesAtTheTopOfTheCountRange) {
  using T = TypeParam;
  auto engine = MakeEngine<T>(2, 1, 0, 0, 1, 1);
  engine->cRe[0] = 0;
  engine->cRe[1] = 3;
  engine->cIm[0] = 0;
  engine->zRe[1] = 3;
  engine->curIter = INT_MAX;
  engine->iterCount[0] = INT_MAX;
  engine->iterCount[1] = INT_MAX;
  engine->Step();
  EXPECT_EQ(engine->curIter, INT_MAX);
  EXPECT_EQ(engine->iterCount[0], INT_MAX);
  EXPECT_EQ(engine->alive[0], 1);
  EXPECT_EQ(engine->alive[1], 0);
  EXPECT_EQ(engine->iterCount[1], INT_MAX);
}

// A view inside the main cardioid: the probe finds nothing, so no blocks run and every
// pixel is tested at every count up to the target.
TYPED_TEST(IterateTest, JumpWithoutBoundTestsEveryCount) {
  using T = TypeParam;
  auto engine = MakeEngine<T>(11, 7, -0.1L, 0.05L, 0.2L, 0.2L);
  engine->targetIter = 33;
  EXPECT_EQ(engine->GetVisIter(10000), 0);
  auto expected = MakeEngine<T>(11, 7, -0.1L, 0.05L, 0.2L, 0.2L);
  expected->targetIter = 33;
  reference::Jump(*expected, 100);
  engine->Jump(100);
  EXPECT_EQ(engine->curIter, 100);
  EXPECT_EQ(engine->targetIter, 33);
  for (int i = 0; i < engine->PixelCount(); ++i) {
    ASSERT_EQ(engine->alive[i], 1);
    ASSERT_EQ(engine->iterCount[i], 100);
  }
  EXPECT_TRUE(SameState(*engine, *expected));
}

// A probe result of 37 gives runs to 16 and 32 and tested counts after that, so a pixel
// whose true escape is at 30 is recorded at 32.
TYPED_TEST(IterateTest, JumpRunsBlocksBelowTheProbeBound) {
  using T = TypeParam;
  const T at37 = RealEscapingAt<T>(37);
  const T at30 = RealEscapingAt<T>(30);
  auto engine = RowOfNine<T>({at37, at30, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(engine->GetVisIter(10000), 37);
  engine->Jump(100);
  EXPECT_EQ(engine->alive[0], 0);
  EXPECT_EQ(engine->iterCount[0], 37);
  EXPECT_EQ(engine->alive[1], 0);
  EXPECT_EQ(engine->iterCount[1], 32);
  EXPECT_EQ(engine->alive[2], 1);
  EXPECT_EQ(engine->iterCount[2], 100);
  // Limited by the target instead, the blocks stop at 16 (not below 30 - 16).
  auto limited = RowOfNine<T>({at37, at30, 0, 0, 0, 0, 0, 0, 0});
  limited->Jump(30);
  EXPECT_EQ(limited->alive[1], 1);
  EXPECT_EQ(limited->iterCount[1], 30);
}

// c = 2 escapes at count 2 (|z|^2 = 4 at 1, 36 at 2) and overflows to NaN before a run
// of 16 ends; the mend recovers the true escape instead of leaving it inside for good.
TYPED_TEST(IterateTest, JumpFindsEscapesThatOverflowInsideARun) {
  using T = TypeParam;
  const T at37 = RealEscapingAt<T>(37);
  auto engine = RowOfNine<T>({at37, 0, 0, 2, 0, 0, 0, 0, 0});
  {
    // Sanity of the fixture: 16 untested iterations of c = 2 end in NaN.
    T zr = 0, zi = 0;
    for (int i = 0; i < 16; ++i) reference::Iterate(zr, zi, T(2), T(0));
    ASSERT_TRUE(std::isnan(zi * zi + zr * zr));
  }
  engine->Jump(100);
  EXPECT_EQ(engine->alive[3], 0);
  EXPECT_EQ(engine->iterCount[3], 2);
  EXPECT_TRUE(SameBits(engine->zRe[3], T(6)));
  EXPECT_TRUE(SameBits(engine->zIm[3], T(0)));
}

TYPED_TEST(IterateTest, JumpLeavesPixelsAtOrBeyondTheTarget) {
  using T = TypeParam;
  auto engine = MakeEngine<T>(7, 5, -0.5L, 0, 3, 2);
  for (int i = 0; i < 10; ++i) engine->Step();
  engine->iterCount[3] = 50;
  engine->iterCount[20] = 20;
  engine->targetIter = 9;
  const Snapshot<T> before(*engine);
  engine->Jump(20);
  EXPECT_EQ(engine->curIter, 20);
  EXPECT_EQ(engine->targetIter, 9);
  for (int i : {3, 20}) {
    EXPECT_EQ(engine->iterCount[i], before.iterCount[i]);
    EXPECT_TRUE(SameBits(engine->zRe[i], before.zRe[i]));
  }
  for (int i = 0; i < engine->PixelCount(); ++i) {
    if (i != 3 && engine->alive[i]) {
      ASSERT_EQ(engine->iterCount[i], 20);
    }
  }
}

// Jump(0) and a negative target change no pixel; after a negative one every pixel is
// ahead, so Steps only raise curIter until it is back at their counts.
TYPED_TEST(IterateTest, JumpToZeroOrNegativeChangesNoPixel) {
  using T = TypeParam;
  for (int n : {0, -3, INT_MIN}) {
    auto engine = MakeEngine<T>(9, 5, -0.5L, 0, 3, 2);
    for (int i = 0; i < 4; ++i) engine->Step();
    Snapshot<T> expected(*engine);
    engine->Jump(n);
    expected.curIter = n;
    EXPECT_TRUE(SameState(Snapshot<T>(*engine), expected)) << n;
    if (n == -3) {
      for (int i = 0; i < 7; ++i) engine->Step();
      expected.curIter = 4;
      EXPECT_TRUE(SameState(Snapshot<T>(*engine), expected));
      engine->Step();
      const int centre = 2 * 9 + 4;
      EXPECT_EQ(engine->curIter, 5);
      EXPECT_EQ(engine->iterCount[centre], 5);
    }
  }
}

// Views that exercise every path of the kernels: escapes at many counts, runs that
// overflow, pixels ahead of the view after a pan or zoom, widths that do not fill a chunk.
struct View {
  const char* name;
  int width, height;
  long double centerRe, centerIm, spanRe, spanIm;
};
constexpr View kViews[] = {
    {"whole set", 37, 23, -0.5L, 0, 4, 3},
    {"seahorse", 41, 29, -0.7435L, 0.1314L, 0.004L, 0.003L},
    {"elephant", 64, 48, 0.2825L, 0.0105L, 0.02L, 0.015L},
    {"single column", 1, 33, -0.75L, 0, 0.1L, 0.4L},
    {"single row", 13, 1, 0.26L, 0, 0.02L, 0.01L},
};

// Steps and Jumps interleaved with every operation that moves pixels; with useReference
// the iteration is the plain scalar one.
template <typename T>
void RunScript(MandelModel<T>& engine, bool useReference) {
  auto jump = [&](int n) {
    if (useReference) {
      reference::Jump(engine, n);
    } else {
      engine.Jump(n);
    }
  };
  auto step = [&] {
    if (useReference) {
      reference::Step(engine);
    } else {
      engine.Step();
    }
  };
  for (int i = 0; i < 3; ++i) step();
  jump(120);
  step();
  engine.Pan(0.125f, -0.25f);
  for (int i = 0; i < 5; ++i) step();
  jump(engine.targetIter);
  engine.Zoom(2.0f);
  jump(400);
  engine.Zoom(0.5f);
  step();
  jump(700);
  engine.Pan(-0.3f, 0.2f);
  jump(1500);
}

TYPED_TEST(IterateTest, KernelsMatchAPlainScalarRunToTheBit) {
  using T = TypeParam;
  for (const View& v : kViews) {
    auto expected = MakeEngine<T>(v.width, v.height, v.centerRe, v.centerIm, v.spanRe, v.spanIm);
    RunScript(*expected, true);
    OnEveryVectorUnit<T>([&](const std::string& unit) {
      auto engine = MakeEngine<T>(v.width, v.height, v.centerRe, v.centerIm, v.spanRe, v.spanIm);
      RunScript(*engine, false);
      EXPECT_TRUE(SameState(*engine, *expected)) << v.name << " on " << unit;
    });
  }
}

// Random c everywhere, with the probed border made slow to escape, so that many
// interior pixels escape and overflow inside untested runs; one row on the negative zero.
TYPED_TEST(IterateTest, KernelsMatchOnOverflowingInteriors) {
  using T = TypeParam;
  const T slow = RealEscapingAt<T>(90);
  auto build = [&] {
    auto engine = MakeEngine<T>(29, 17, 0, 0, 1, 1);
    unsigned seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<long double>((seed >> 8) & 0xffff) / 65536.0L;
    };
    for (int k = 0; k < 29; ++k) engine->cRe[k] = T(-2.2L + 3.4L * next());
    for (int r = 0; r < 17; ++r) engine->cIm[r] = T(-1.5L + 3 * next());
    engine->cIm[0] = engine->cIm[16] = 0;
    engine->cIm[5] = T(-0.0);  // the sign of a zero must survive into the orbit
    for (int k = 0; k < 29; k += 8) engine->cRe[k] = slow;
    engine->cRe[28] = slow;
    return engine;
  };
  OnEveryVectorUnit<T>([&](const std::string& unit) {
    auto engine = build();
    auto expected = build();
    ASSERT_EQ(engine->GetVisIter(10000), 90) << unit;
    engine->Jump(200);
    reference::Jump(*expected, 200);
    EXPECT_TRUE(SameState(*engine, *expected)) << unit;
  });
}

// z after count iterations of c from 0.
template <typename T>
void OrbitAt(T cr, T ci, int count, T& zr, T& zi) {
  zr = 0;
  zi = 0;
  for (int i = 0; i < count; ++i) reference::Iterate(zr, zi, cr, ci);
}

// Fixtures for the tested iterations, built to put each lane's stop at every place in the
// kernels' bursts: lone escapes among long runs, crowds of escapes, orbits that land on a
// fixed point (or on a cycle that is not one), NaN and overflowing orbits, targets reached
// inside a burst, counts at the top of the int range; widths leave partial chunks.
template <typename T>
struct TestedFixture {
  const char* name;
  int target;
  int probe;
  std::function<std::unique_ptr<MandelModel<T>>()> make;
};

// c = 1/4 creeps towards 1/2 and never settles on it within these counts.
template <typename T>
constexpr T kSlow = T(0.25L);

template <typename T>
std::unique_ptr<MandelModel<T>> LoneEscapes() {
  constexpr int kWidth = 67, kHeight = 150;
  auto engine = MakeEngine<T>(kWidth, kHeight, 0, 0, 1, 1);
  const std::vector<std::pair<int, int>> escaping{{5, 200}, {40, 170}, {66, 230}};
  for (int k = 0; k < kWidth; ++k) engine->cRe[k] = kSlow<T>;
  for (const auto& [column, count] : escaping) engine->cRe[column] = RealEscapingAt<T>(count);
  for (int r = 0; r < kHeight; ++r) {
    engine->cIm[r] = 0;
    for (int k = 0; k < kWidth; ++k) engine->iterCount[r * kWidth + k] = r % 11;
    // Row r starts its escaping pixels r iterations into their orbits.
    for (const auto& escape : escaping) {
      const int i = r * kWidth + escape.first;
      OrbitAt(engine->cRe[escape.first], T(0), r, engine->zRe[i], engine->zIm[i]);
    }
  }
  return engine;
}

// Columns of every kind side by side; rows vary the imaginary part (zero, negative zero,
// small), the starting counts (some near the target) and the starting z (NaN, -0).
template <typename T>
std::unique_ptr<MandelModel<T>> MixedKinds(int width, int height, int target, int countSpread) {
  auto engine = MakeEngine<T>(width, height, 0, 0, 1, 1);
  const T kinds[] = {kSlow<T>, 0, -2, -1, T(-0.1L), 3, RealEscapingAt<T>(60), kSlow<T>,
                     RealEscapingAt<T>(23), T(0.3L)};
  constexpr int kKinds = sizeof(kinds) / sizeof(kinds[0]);
  for (int k = 0; k < width; ++k) engine->cRe[k] = kinds[(k * 7) % kKinds];
  for (int r = 0; r < height; ++r) {
    engine->cIm[r] = r % 4 == 1 ? T(-0.0) : r % 4 == 3 ? T(0.001L * r) : T(0);
    for (int k = 0; k < width; ++k) {
      const int i = r * width + k;
      const long long behind = (r * 13 + k * 5) % countSpread;
      engine->iterCount[i] = static_cast<int32_t>(target - 1 - behind);
      if (r == 7) engine->zRe[i] = std::numeric_limits<T>::quiet_NaN();
      if (r == 9) engine->zIm[i] = T(-0.0);
      if (r == 11) engine->zRe[i] = 2;
      if (r == 12 && k % 3 == 0) engine->iterCount[i] = target;
      if (r == 13 && k % 4 == 0) engine->alive[i] = 0;
    }
  }
  return engine;
}

template <typename T>
std::unique_ptr<MandelModel<T>> RandomInterior(unsigned seed) {
  auto engine = MakeEngine<T>(45, 31, 0, 0, 1, 1);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> re(-2.1, 0.6), im(-1.2, 1.2);
  std::uniform_int_distribution<int> counts(0, 40);
  for (int k = 0; k < 45; ++k) engine->cRe[k] = static_cast<T>(re(random));
  for (int r = 0; r < 31; ++r) engine->cIm[r] = static_cast<T>(im(random));
  for (int i = 0; i < engine->PixelCount(); ++i) engine->iterCount[i] = counts(random);
  return engine;
}

// A small view inside a bulb, where every orbit comes back to a z it had, bit for bit,
// within tens or hundreds of counts; the counts are staggered so that the lanes of a
// vector repeat at different counts and stand at different places in their periods.
template <typename T>
std::unique_ptr<MandelModel<T>> BulbView(long double centerRe, long double centerIm) {
  auto engine = MakeEngine<T>(23, 9, centerRe, centerIm, 0.004L, 0.003L);
  for (int i = 0; i < engine->PixelCount(); ++i) engine->iterCount[i] = (i * 7) % 45;
  return engine;
}

// Bulb centres and the periods of their orbits' repeats in every precision.
struct Bulb {
  const char* name;
  long double centerRe, centerIm;
};
constexpr Bulb kBulbs[] = {
    {"period 1", -0.1L, 0.05L},      {"period 2", -1, 0},       {"period 3", -0.1226L, 0.7449L},
    {"period 4", -1.3107L, 0.02L},  {"period 5", -0.5043L, 0.5628L}, {"period 6", -1.138L, 0.2403L},
};

template <typename T>
std::vector<TestedFixture<T>> TestedFixtures() {
  std::vector<TestedFixture<T>> fixtures{
      {"lone escapes", 260, 0, [] { return LoneEscapes<T>(); }},
      {"lone escapes below a bound", 260, 150, [] { return LoneEscapes<T>(); }},
      {"mixed kinds", 300, 0, [] { return MixedKinds<T>(37, 40, 300, 300); }},
      {"mixed kinds, targets near", 128, 0, [] { return MixedKinds<T>(70, 9, 128, 40); }},
      {"top counts", INT_MAX, 0, [] { return MixedKinds<T>(29, 24, INT_MAX, 90); }},
      {"top counts below a bound", INT_MAX, INT_MAX - 30,
       [] { return MixedKinds<T>(29, 24, INT_MAX, 90); }},
      {"random interior", 400, 0, [] { return RandomInterior<T>(99); }},
      {"random interior below a bound", 400, 120, [] { return RandomInterior<T>(7); }},
  };
  for (const Bulb& bulb : kBulbs) {
    const auto make = [bulb] { return BulbView<T>(bulb.centerRe, bulb.centerIm); };
    fixtures.push_back({bulb.name, 3001, 0, make});
    fixtures.push_back({bulb.name, 1000, 0, make});
    fixtures.push_back({bulb.name, 3001, 600, make});
  }
  return fixtures;
}

TYPED_TEST(IterateTest, TestedIterationsMatchAPlainRunToTheBit) {
  using T = TypeParam;
  for (const TestedFixture<T>& fixture : TestedFixtures<T>()) {
    auto expected = fixture.make();
    reference::JumpWithProbe(*expected, fixture.target, fixture.probe);
    OnEveryVectorUnit<T>([&](const std::string& unit) {
      auto engine = fixture.make();
      engine->JumpWithProbe(fixture.target, fixture.probe);
      EXPECT_TRUE(SameState(*engine, *expected)) << fixture.name << " on " << unit;
    });
  }
}

// The z at count target of c's orbit from 0, from the orbit's first repeat: a z seen at
// counts m and m + p is the z at every m + p j. False if the orbit escapes first.
template <typename T>
bool CycleValueAt(T cr, T ci, int target, T& zr, T& zi) {
  std::vector<std::pair<T, T>> orbit;
  T r = 0, i = 0;
  while (true) {
    if (reference::Outside(r, i, T(4))) return false;
    for (size_t m = 0; m < orbit.size(); ++m) {
      if (!SameBits(orbit[m].first, r) || !SameBits(orbit[m].second, i)) continue;
      const long long period = static_cast<long long>(orbit.size() - m);
      const long long at = static_cast<long long>(m) + (target - static_cast<long long>(m)) % period;
      zr = orbit[at].first;
      zi = orbit[at].second;
      return true;
    }
    orbit.emplace_back(r, i);
    reference::Iterate(r, i, cr, ci);
  }
}

// Repeating orbits reach a count near the top of the int range at once, and to the bit.
TYPED_TEST(IterateTest, RepeatingOrbitsReachAnyCountExactly) {
  using T = TypeParam;
  for (const Bulb& bulb : {kBulbs[1], kBulbs[2], kBulbs[4], kBulbs[5]}) {
    for (const int target : {INT_MAX, INT_MAX - 1, 1000000007}) {
      const auto make = [&] {
        return MakeEngine<T>(23, 9, bulb.centerRe, bulb.centerIm, 0.004L, 0.003L);
      };
      auto expected = make();
      for (int r = 0; r < expected->height; ++r) {
        for (int k = 0; k < expected->width; ++k) {
          const int p = r * expected->width + k;
          ASSERT_TRUE(CycleValueAt(expected->cRe[k], expected->cIm[r], target, expected->zRe[p],
                                   expected->zIm[p]));
          expected->iterCount[p] = target;
        }
      }
      expected->curIter = target;
      OnEveryVectorUnit<T>([&](const std::string& unit) {
        auto engine = make();
        engine->Jump(target);
        EXPECT_TRUE(SameState(*engine, *expected)) << bulb.name << " to " << target << " on " << unit;
      });
    }
  }
}

// Rows are dealt round-robin: every row to exactly one thread, thread t taking t, t + n, ...
TEST(RowDivision, DealsRowsRoundRobin) {
  struct Case {
    int height, threads;
    std::vector<int> rowsPerThread;
  };
  for (const Case& c : {Case{480, 3, {160, 160, 160}}, Case{479, 4, {120, 120, 120, 119}},
                        Case{2, 5, {1, 1, 0, 0, 0}}, Case{7, 1, {7}}}) {
    std::vector<int> owner(c.height, -1);
    for (int t = 0; t < c.threads; ++t) {
      int count = 0, previous = -1;
      ThreadRows(c.height, c.threads, t).ForEach([&](int row) {
        ASSERT_EQ(row % c.threads, t);
        ASSERT_GT(row, previous);
        ASSERT_EQ(owner[row], -1) << "row " << row << " dealt twice";
        owner[row] = t;
        previous = row;
        ++count;
      });
      EXPECT_EQ(count, c.rowsPerThread[t]) << c.height << " rows, thread " << t;
    }
    for (int row = 0; row < c.height; ++row) EXPECT_NE(owner[row], -1) << row;
  }
}

TYPED_TEST(IterateTest, ResultsDoNotDependOnTheTeamSize) {
  using T = TypeParam;
  for (const View& v : kViews) {
    auto expected = MakeEngine<T>(v.width, v.height, v.centerRe, v.centerIm, v.spanRe, v.spanIm);
    RunScript(*expected, true);
    for (int threads : {1, 2, 3, 7, v.height + 5}) {
      auto engine = MakeEngine<T>(v.width, v.height, v.centerRe, v.centerIm, v.spanRe, v.spanIm);
      WithTeamSize(threads, [&] { RunScript(*engine, false); });
      EXPECT_TRUE(SameState(*engine, *expected)) << v.name << " with " << threads << " threads";
    }
  }
}

// Jump made in bands of rows of random sizes, in random order and on random team sizes,
// then the count set: the state is Jump's to the bit, through pans and zooms between.
TYPED_TEST(IterateTest, JumpInBandsOfAnySizeAndOrderIsJump) {
  using T = TypeParam;
  std::mt19937 random(18);
  for (const View& v : kViews) {
    auto expected = MakeEngine<T>(v.width, v.height, v.centerRe, v.centerIm, v.spanRe, v.spanIm);
    auto banded = MakeEngine<T>(v.width, v.height, v.centerRe, v.centerIm, v.spanRe, v.spanIm);
    auto jump = [&](int n) {
      expected->Jump(n);
      const int probe = banded->GetVisIter(kProbeLimit);
      std::vector<std::pair<int, int>> bands;
      for (int first = 0; first < v.height;) {
        const int rows = std::uniform_int_distribution<int>(1, 9)(random);
        bands.emplace_back(first, std::min(v.height, first + rows));
        first += rows;
      }
      std::shuffle(bands.begin(), bands.end(), random);
      for (const auto& band : bands) {
        const int threads = std::uniform_int_distribution<int>(1, 5)(random);
        WithTeamSize(threads, [&] { banded->JumpBand(n, probe, band.first, band.second); });
      }
      banded->curIter = n;
      ASSERT_TRUE(SameState(*banded, *expected)) << v.name << " at " << n;
    };
    jump(120);
    for (auto* engine : {expected.get(), banded.get()}) engine->Pan(0.125f, -0.25f);
    jump(expected->targetIter);
    for (auto* engine : {expected.get(), banded.get()}) engine->Zoom(2.0f);
    jump(400);
    for (auto* engine : {expected.get(), banded.get()}) engine->Zoom(0.5f);
    jump(700);
    // Bands beyond the rows, or empty, touch nothing.
    const Snapshot<T> before(*banded);
    banded->JumpBand(900, 900, v.height, v.height + 4);
    banded->JumpBand(900, 900, -3, 0);
    banded->JumpBand(900, 900, 5, 2);
    EXPECT_TRUE(SameState(Snapshot<T>(*banded), before)) << v.name;
  }
}

}  // namespace
