// The precision rule: which arithmetic a view gets under the explorer's rule and under
// the fastest one, at the edges where each switches.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/precision.h"
#include "model/view.h"

namespace {

std::string Name(Precision precision) { return PrecisionName(precision); }

TEST(PrecisionRule, WindowRuleGoesDeepWhereLongDoubleCannotTellPixelsApart) {
  const struct {
    long double re, im, scale;
    bool deep;
  } cases[] = {
      {-0.75L, 0.1L, 1e-14L, false},
      // 2.5e-17 / 1080 is below 0.75 x 2^-60.
      {-0.75L, 0.1L, 1e-17L, true},
      // At the origin the scale alone decides.
      {0, 0, 1e-17L, false},
      {0, 0, 1e-19L, true},
      // A large centre needs deep sooner.
      {-1.99L, 0, 1e-16L, true},
      {-1e-3L, 1e-3L, 1e-16L, false},
  };
  for (const auto& c : cases) {
    const Position view = ViewAt(c.re, c.im, c.scale, 1920, 1080);
    EXPECT_EQ(PrecisionFor(PrecisionRule::kWindow, view, 1920, 1080) == Precision::kDeep, c.deep)
        << c.re << " " << c.im << " at " << c.scale;
    // Without a deep engine the explorer's own choice stands: long double for these centres.
    EXPECT_EQ(Name(PrecisionFor(PrecisionRule::kWindow, view, 1920, 1080, Precision::kLongDouble)),
              c.re == 0 ? "float" : "long double")
        << c.re << " " << c.im << " at " << c.scale;
  }
}

// A square-pixelled w x h view about (re, im) whose pixel spacing is exactly `spacing`.
Position WithSpacing(long double re, long double im, long double spacing, int width, int height) {
  return Position{re, im, spacing * width, spacing * height};
}

TEST(PrecisionRule, FastestSwitchesWherePixelsComeWithinSixteenUnitsOfTheCentresLastPlace) {
  // Just below an edge the next finer type takes over; at the edge the coarser one still
  // tells the pixels apart. The larger coordinate of the centre sets the unit.
  constexpr long double kBelow = 1 - 1e-12L;
  const struct {
    long double magnitude;
    int bits;
    const char* at;
    const char* below;
  } edges[] = {
      {0.75L, 20, "float", "double"},
      {0.75L, 49, "double", "long double"},
      {0.75L, 60, "long double", "deep"},
      {1.99L, 20, "float", "double"},
      {0.3L, 49, "double", "long double"},
  };
  for (const auto& e : edges) {
    const long double spacing = std::ldexp(e.magnitude, -e.bits);
    for (const bool realLarger : {true, false}) {
      // The smaller coordinate, of either sign, changes nothing.
      const long double re = realLarger ? -e.magnitude : 0.25L * e.magnitude;
      const long double im = realLarger ? 0.5L * e.magnitude : -e.magnitude;
      const Position at = WithSpacing(re, im, spacing, 64, 48);
      const Position below = WithSpacing(re, im, spacing * kBelow, 64, 48);
      EXPECT_EQ(Name(PrecisionFor(PrecisionRule::kFastest, at, 64, 48)), e.at) << e.magnitude << " 2^-" << e.bits;
      EXPECT_EQ(Name(PrecisionFor(PrecisionRule::kFastest, below, 64, 48)), e.below)
          << e.magnitude << " 2^-" << e.bits;
    }
  }
  // The narrower side of a pixel decides.
  const long double spacing = std::ldexp(0.75L, -20);
  EXPECT_EQ(Name(PrecisionFor(PrecisionRule::kFastest, Position{0.75L, 0, spacing * 64, spacing * kBelow * 48}, 64, 48)),
            "double");
  EXPECT_EQ(Name(PrecisionFor(PrecisionRule::kFastest, Position{0.75L, 0, spacing * kBelow * 64, spacing * 48}, 64, 48)),
            "double");
}

TEST(PrecisionRule, FastestSwitchesAtTheSmallestScaleOfEachTypeWhateverTheCentre) {
  const struct {
    long double scale;
    const char* at;
    const char* below;
  } edges[] = {
      {1e-6L, "float", "double"},
      {2e-15L, "double", "long double"},
      {1e-18L, "long double", "deep"},
  };
  for (const auto& e : edges) {
    // One pixel at the origin: no centre to compare the pixel with, only the scale.
    const Position at = ViewAt(0, 0, e.scale, 1, 1);
    ASSERT_EQ(ScaleOf(at), e.scale);
    const Position below = ViewAt(0, 0, e.scale * (1 - 1e-12L), 1, 1);
    EXPECT_EQ(Name(PrecisionFor(PrecisionRule::kFastest, at, 1, 1)), e.at) << e.scale;
    EXPECT_EQ(Name(PrecisionFor(PrecisionRule::kFastest, below, 1, 1)), e.below) << e.scale;
    // Without a deep engine the finest is long double.
    EXPECT_NE(PrecisionFor(PrecisionRule::kFastest, below, 1, 1, Precision::kLongDouble), Precision::kDeep);
  }
}

TEST(PrecisionRule, FastestOnTheBenchmarkViews) {
  // 1920 x 1080 views: the whole set, the seahorse valley at two heights, and deep.
  const struct {
    long double re, im, height;
    const char* window;
    const char* fastest;
  } cases[] = {
      {-0.5L, 0, 2.5L, "long double", "float"},
      {-0.743643887037151L, 0.131825904205330L, 2.5e-9L, "long double", "double"},
      {-0.743643887037151L, 0.131825904205330L, 1e-14L, "long double", "long double"},
      {-0.743643887037151L, 0.131825904205330L, 1e-50L, "deep", "deep"},
      // The explorer's rule gives float only for a centre with no negative coordinate.
      {0.3L, 0.5L, 2.5L, "float", "float"},
      {0.3L, 0.5L, 2.5e-6L, "double", "double"},
  };
  for (const auto& c : cases) {
    const Position view = ViewAt(c.re, c.im, c.height / 2.5L, 1920, 1080);
    EXPECT_EQ(Name(PrecisionFor(PrecisionRule::kWindow, view, 1920, 1080)), c.window) << c.re << " " << c.height;
    EXPECT_EQ(Name(PrecisionFor(PrecisionRule::kFastest, view, 1920, 1080)), c.fastest) << c.re << " " << c.height;
  }
}

TEST(PrecisionRule, FacadeLettersAndNames) {
  EXPECT_EQ(EngineLetter(Precision::kFloat), 'f');
  EXPECT_EQ(EngineLetter(Precision::kDouble), 'd');
  EXPECT_EQ(EngineLetter(Precision::kLongDouble), 'l');
  EXPECT_EQ(EngineLetter(Precision::kDeep), kDeepLetter);
  EXPECT_EQ(Name(Precision::kDeep), "deep");
}

}  // namespace
