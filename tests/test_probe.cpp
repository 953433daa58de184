// GetVisIter: which border pixels it samples, the cap from known escapes, the limit rule,
// and that it writes nothing back.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/engine_test_support.h"

namespace {

using namespace engine_test;

template <typename T>
class ProbeTest : public ::testing::Test {};
TYPED_TEST_SUITE(ProbeTest, Precisions);

// The sampled pixels in closed form: every eighth row and the last one; on the first and
// last rows every eighth column and the last one, elsewhere the two edge columns.
bool IsSampled(int width, int height, int row, int column) {
  const bool sampledRow = row % 8 == 0 || row == height - 1;
  if (!sampledRow) return false;
  if (row == 0 || row == height - 1) return column % 8 == 0 || column == width - 1;
  return column == 0 || column == width - 1;
}

// All c = 0, which never escapes, so only the pixels planted below can give a result.
template <typename T>
std::unique_ptr<MandelModel<T>> InsideView(int width, int height) {
  auto engine = MakeEngine<T>(width, height, 0, 0, 1, 1);
  for (int k = 0; k < width; ++k) engine->cRe[k] = 0;
  for (int r = 0; r < height; ++r) engine->cIm[r] = 0;
  return engine;
}

// A pixel whose z is already outside: the probe sees it at its own count if it visits it.
template <typename T>
void PlantOutside(MandelModel<T>& engine, int index, int count) {
  engine.zRe[index] = 3;
  engine.iterCount[index] = count;
}

TYPED_TEST(ProbeTest, VisitsExactlyTheSampledBorder) {
  using T = TypeParam;
  constexpr int kLimit = 5;
  for (int width : {1, 9, 640, 641}) {
    for (int height : {1, 5, 480}) {
      auto engine = InsideView<T>(width, height);
      std::vector<int> sampled;
      for (int r = 0; r < height; ++r) {
        for (int k = 0; k < width; ++k) {
          if (IsSampled(width, height, r, k)) {
            sampled.push_back(r * width + k);
          } else {
            PlantOutside(*engine, r * width + k, 2);
          }
        }
      }
      EXPECT_EQ(engine->GetVisIter(kLimit), 0) << width << "x" << height << " visits more";
      for (int index : sampled) {
        PlantOutside(*engine, index, 2);
        ASSERT_EQ(engine->GetVisIter(kLimit), 2) << width << "x" << height << " misses " << index;
        engine->zRe[index] = 0;
        engine->iterCount[index] = 0;
      }
      if (width == 640 && height == 480) {
        EXPECT_EQ(sampled.size(), 280u);
      }
    }
  }
}

// Views in which the pixels of one lock-step group start, fail and stop at different
// counts: known escapes, ahead pixels, NaN overflow, counts at either end of the int range.
template <typename T>
struct ProbeView {
  std::string name;
  std::function<std::unique_ptr<MandelModel<T>>(int width, int height)> make;
  std::vector<int> limits;
};

template <typename T>
std::unique_ptr<MandelModel<T>> SteppedView(int width, int height, int steps) {
  auto engine = MakeEngine<T>(width, height, -0.7435L, 0.1314L, 0.004L, 0.003L);
  for (int i = 0; i < steps; ++i) engine->Step();
  return engine;
}

// Random c, z, counts and flags; a c or z of huge size squares to infinity and then NaN,
// and c = -2 sits on the bailout exactly. countLow..countHigh bounds the counts.
template <typename T>
std::unique_ptr<MandelModel<T>> RandomView(int width, int height, unsigned seed, int countLow,
                                           int countHigh) {
  auto engine = MakeEngine<T>(width, height, 0, 0, 1, 1);
  std::mt19937 random(seed);
  const T huge = std::sqrt(std::numeric_limits<T>::max()) * 4;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  auto value = [&](double spread) {
    switch (random() % 16) {
      case 0: return huge;
      case 1: return -huge;
      case 2: return T(-2);
      case 3: return T(-0.0);
      case 4: return nan;
      default:
        return static_cast<T>(std::uniform_real_distribution<double>(-spread, spread)(random));
    }
  };
  for (int k = 0; k < width; ++k) engine->cRe[k] = value(2.2);
  for (int r = 0; r < height; ++r) engine->cIm[r] = value(1.2);
  std::uniform_int_distribution<int> counts(countLow, countHigh);
  for (int i = 0; i < engine->PixelCount(); ++i) {
    engine->zRe[i] = value(1);
    engine->zIm[i] = value(1);
    engine->iterCount[i] = counts(random);
    engine->alive[i] = random() % 50 == 0 ? 0 : 1;
  }
  return engine;
}

template <typename T>
std::unique_ptr<MandelModel<T>> CycleView(int width, int height) {
  auto engine = MakeEngine<T>(width, height, 0, 0, 1, 1);
  const T columns[] = {-1, 0, -2, T(0.2500001L), 0, T(-0.1L), T(0.2501L), -1, T(0.26L)};
  const T rows[] = {0, 1, T(-0.0), 0, T(0.0001L)};
  for (int k = 0; k < width; ++k) engine->cRe[k] = columns[k % 9];
  for (int r = 0; r < height; ++r) engine->cIm[r] = rows[r % 5];
  for (int i = 0; i < engine->PixelCount(); ++i) {
    engine->iterCount[i] = (i * 37) % 101;
    if (i % 13 == 7) engine->zRe[i] = std::numeric_limits<T>::quiet_NaN();
  }
  return engine;
}

template <typename T>
std::vector<ProbeView<T>> ProbeViews() {
  const std::vector<int> limits{INT_MIN, -3, 0, 1, 2, 17, 40, 333, 1500};
  return {
      {"inside",
       [](int w, int h) { return MakeEngine<T>(w, h, -0.2L, 0.05L, 0.2L, 0.15L); },
       limits},
      {"boundary", [](int w, int h) { return SteppedView<T>(w, h, 20); }, limits},
      {"wide",
       [](int w, int h) {
         auto engine = MakeEngine<T>(w, h, -0.5L, 0, 5, 4);
         for (int i = 0; i < 3; ++i) engine->Step();
         return engine;
       },
       limits},
      {"pan",
       [](int w, int h) {
         auto engine = SteppedView<T>(w, h, 30);
         engine->Pan(0.25f, -0.125f);
         return engine;
       },
       limits},
      {"zoom in",
       [](int w, int h) {
         auto engine = SteppedView<T>(w, h, 30);
         engine->Zoom(0.5f);
         return engine;
       },
       limits},
      {"zoom out",
       [](int w, int h) {
         auto engine = SteppedView<T>(w, h, 30);
         engine->Zoom(2.0f);
         return engine;
       },
       limits},
      {"random", [](int w, int h) { return RandomView<T>(w, h, 7u * w + h, -5, 60); }, limits},
      // Orbits that land on cycles, exact in every precision (c = -1, 0, -2, i, -1 + 0i
      // with z = NaN), beside orbits near them that do not repeat and fail late.
      {"cycles", [](int w, int h) { return CycleView<T>(w, h); }, {1, 50, 3000, 10000, 20000}},
      // Every lane stops at the top of the int range or fails just below it.
      {"top counts",
       [](int w, int h) { return RandomView<T>(w, h, 11u * w + h, INT_MAX - 90, INT_MAX); },
       {INT_MAX - 50, INT_MAX - 1, INT_MAX}},
  };
}

TYPED_TEST(ProbeTest, MatchesAPlainSequentialRun) {
  using T = TypeParam;
  const int sizes[][2] = {{1, 1}, {1, 5}, {9, 1}, {9, 5}, {641, 1}, {641, 5}, {33, 21}, {1, 19}};
  for (const ProbeView<T>& view : ProbeViews<T>()) {
    for (const auto& size : sizes) {
      auto engine = view.make(size[0], size[1]);
      for (int limit : view.limits) {
        const int expected = reference::VisIter(*engine, limit);
        OnEveryVectorUnit<T>([&](const std::string& unit) {
          EXPECT_EQ(engine->GetVisIter(limit), expected)
              << view.name << " " << size[0] << "x" << size[1] << " limit " << limit << " on "
              << unit;
        });
      }
    }
  }
}

// The first sampled pixel fails at 6, a later one at 3; an unsampled one at 1 is not seen.
TYPED_TEST(ProbeTest, ReturnsTheLowestCountFound) {
  using T = TypeParam;
  auto engine = InsideView<T>(17, 9);
  PlantOutside(*engine, 0, 6);
  PlantOutside(*engine, 8 * 17 + 16, 3);
  PlantOutside(*engine, 4, 1);  // not sampled
  EXPECT_EQ(engine->GetVisIter(100), 3);
}

TYPED_TEST(ProbeTest, KnownEscapesCapTheResult) {
  using T = TypeParam;
  struct Case {
    int escapedCount;
    T borderC;  // c of the first column, sampled on every probed row
    int expected;
  };
  // c = 3 fails at count 1; c = 0 never fails.
  for (const Case& c : {Case{3, T(0), 3}, Case{3, T(3), 1}, Case{0, T(3), 0}, Case{7, T(3), 1}}) {
    auto engine = InsideView<T>(17, 9);
    engine->cRe[0] = c.borderC;
    const int interior = 4 * 17 + 5;
    engine->alive[interior] = 0;
    engine->iterCount[interior] = c.escapedCount;
    EXPECT_EQ(engine->GetVisIter(100), c.expected) << c.escapedCount;
  }
}

TYPED_TEST(ProbeTest, AFreshViewEscapingOnTheBorderGivesOne) {
  using T = TypeParam;
  auto engine = MakeEngine<T>(64, 48, -0.5L, 0, 5, 4);
  EXPECT_EQ(engine->GetVisIter(10000), 1);
}

TYPED_TEST(ProbeTest, AResultAtTheLimitIsZero) {
  using T = TypeParam;
  struct Case {
    int plantedCount, limit, expected;
  };
  for (const Case& c : {Case{37, 37, 0}, Case{37, 38, 37}, Case{37, 10000, 37}, Case{40, 37, 0}}) {
    auto engine = InsideView<T>(9, 5);
    PlantOutside(*engine, 8, c.plantedCount);
    EXPECT_EQ(engine->GetVisIter(c.limit), c.expected) << c.plantedCount << " " << c.limit;
    auto escaped = InsideView<T>(9, 5);
    escaped->alive[12] = 0;
    escaped->iterCount[12] = c.plantedCount;
    EXPECT_EQ(escaped->GetVisIter(c.limit), c.expected);
  }
}

TYPED_TEST(ProbeTest, WritesNothingBack) {
  using T = TypeParam;
  auto engine = MakeEngine<T>(33, 21, -0.7435L, 0.1314L, 0.004L, 0.003L);
  for (int i = 0; i < 25; ++i) engine->Step();
  engine->Pan(0.25f, 0.125f);
  const Snapshot<T> before(*engine);
  const int result = engine->GetVisIter(10000);
  EXPECT_GT(result, 25);
  EXPECT_EQ(result, reference::VisIter(*engine, 10000));
  EXPECT_TRUE(SameState(Snapshot<T>(*engine), before));
}

}  // namespace
