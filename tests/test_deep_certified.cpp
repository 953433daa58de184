// Certified deep counts: the reference's bits from its own derivative, every pixel's
// derivative, and random deep views (found by a random descent, not tuned) whose every
// determinate pixel must equal the truth of a direct MPFR iteration at two precisions.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "deep/multi_double_lanes.h"
#include "deep/perturb_lanes.h"
#include "support/deep_stress_run.h"
#include "support/deep_test_support.h"
#include "support/engine_test_support.h"

namespace {

using namespace deep_test;

// Seeds of views from 1e-20 to 1e-30 whose first, perturbed pass gets some counts wrong,
// so the test shows that certification finds and mends them.
TEST(DeepCertified, RandomViewsEqualTheTruthOnEveryDeterminatePixel) {
  size_t firstPassWrong = 0;
  long long doubleDouble = 0;
  for (const uint64_t seed : {11u, 12u, 16u}) {
    const deep_stress::StressView view = deep_stress::RandomView(seed, 16 / kShrink, 12 / kShrink, 20, 30);
    const deep_stress::Judged judged = deep_stress::Judge(view);
    EXPECT_EQ(judged.wrong, 0u) << "seed " << seed;
    EXPECT_GE(judged.determinate, judged.pixels * 9 / 10) << "seed " << seed;
    EXPECT_EQ(judged.summary.pixels, static_cast<long long>(judged.pixels));
    // Every view's centre escapes, before the pixels that reach the limit.
    EXPECT_LT(judged.referenceLength, view.iterations) << "seed " << seed;
    // Each multi-double rung alone calls no wrong count certain.
    EXPECT_EQ(judged.doubleDouble.wrongCertain, 0u) << "seed " << seed;
    EXPECT_EQ(judged.quadDouble.wrongCertain, 0u) << "seed " << seed;
    firstPassWrong += judged.wrongUncertified;
    doubleDouble += judged.summary.doubleDouble;
  }
  EXPECT_GT(firstPassWrong, 0u);
  EXPECT_GT(doubleDouble, 0);
}

// The multi-double orbit is the MPFR orbit: at the reference's own bits its parts do not
// overlap and their sum is the reference's long double value; with more bits it is the
// same orbit to far below a double's rounding.
TEST(DeepCertified, MultiDoubleOrbitIsTheMpfrOrbit) {
  const deep_stress::StressView view = deep_stress::RandomView(12, 16, 12, 20, 30);
  const DeepFrame frame = deep_stress::FrameOf(view);
  const ReferenceOrbit reference =
      ComputeTrustedReference(view.re, view.im, ReferenceBits(Spacing(frame), 0.3L), view.iterations);
  const MultiDoubleOrbit same = ComputeMultiDoubleOrbit(reference, reference.bits);
  const MultiDoubleOrbit more = ComputeMultiDoubleOrbit(reference, MultiDoubleBits(reference));
  ASSERT_EQ(same.length, reference.Length());
  EXPECT_GE(more.bits, reference.bits);
  for (int m = 0; m < same.length; ++m) {
    for (int part = 0; part < 2; ++part) {
      const size_t i = 2 * static_cast<size_t>(m) + part;
      const qd_real& z = same.qd[i];
      const long double expected = part == 0 ? reference.re[static_cast<size_t>(m)] : reference.im[static_cast<size_t>(m)];
      EXPECT_EQ((static_cast<long double>(z.x[0]) + z.x[1]) + (static_cast<long double>(z.x[2]) + z.x[3]), expected)
          << m;
      for (int j = 0; j < 3; ++j) EXPECT_LE(std::fabs(z.x[j + 1]), std::ldexp(std::fabs(z.x[j]), -53)) << m;
      EXPECT_EQ(same.dd[i].x[0], z.x[0]);
      EXPECT_EQ(same.dd[i].x[1], z.x[1]);
      EXPECT_LE(std::fabs(more.qd[i].x[0] - z.x[0]), std::ldexp(1.0, -100)) << m;
    }
  }
}

// Where the rungs' smallest parts would reach double's subnormals they step aside: below
// a spacing of 1e-270 double-double, of 1e-240 quad-double.
TEST(DeepCertified, RungsServeDepthsTheirPartsReach) {
  const struct {
    long double spacing;
    bool doubleDouble, quadDouble;
  } cases[] = {{1e-30L, true, true}, {2e-240L, true, true}, {1e-250L, true, false}, {2e-270L, true, false},
               {1e-280L, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(RungReaches(Rung::kDoubleDouble, c.spacing), c.doubleDouble) << c.spacing;
    EXPECT_EQ(RungReaches(Rung::kQuadDouble, c.spacing), c.quadDouble) << c.spacing;
  }
}

// The README's mini-brot at 1e-100 with 100,000 iterations, on width x height pixels.
deep_stress::StressView ReadmeView(int width, int height) {
  deep_stress::StressView view;
  view.re = "-4.794357577070157100725407212267819018574062133462329576055e-51";
  view.im = "1.0000000000000000000000000000000000000000000000000023923271004077707276714428869498720479079045754560958164";
  view.scale = 1e-100L;
  view.iterations = 100000;
  view.width = width;
  view.height = height;
  return view;
}

// The README's mini-brot on a few pixels.
TEST(DeepCertified, TheReadmeViewEqualsTheTruth) {
  const deep_stress::StressView view = ReadmeView(8 / kShrink, 5);
  const deep_stress::Judged judged = deep_stress::Judge(view);
  EXPECT_EQ(judged.wrong, 0u);
  EXPECT_EQ(judged.determinate, judged.pixels);
}

// Worked values: C = i has Z = 0, i, -1 + i, -i and dZ/dC = 0, 1, 1 + 2i, -5 - 2i; the bits
// are the derivative's whole bits above and the guard.
TEST(DeepCertified, SensitivityOfWorkedOrbits) {
  EXPECT_NEAR(Log2Sensitivity(ComputeReference("0", "1", 96, 3)), 0.5 * std::log2(29.0), 1e-12);
  const struct {
    double log2Derivative;
    long bits;
  } cases[] = {{211.3, 212 + kSensitivityGuardBits}, {63.0, 63 + kSensitivityGuardBits},
               {0.4, 1 + kSensitivityGuardBits}, {-3.0, kSensitivityGuardBits},
               {-INFINITY, kSensitivityGuardBits}};
  for (const auto& c : cases) EXPECT_EQ(BitsForSensitivity(c.log2Derivative), c.bits) << c.log2Derivative;
  EXPECT_EQ(kSensitivityGuardBits, 64);
}

// CountIsCertain settles most pixels with a bound of |c| in place of hypot: its answer
// must be CertaintyError's against the bound, here within a few units of the last place
// of it, for offsets whose parts are equal, far apart in size, zero, or at long double's
// depths. Each delta type's u is 2^7 of its unit roundoff, for the per-step roundings.
TEST(DeepCertified, CountIsCertainIsTheErrorAgainstTheBound) {
  EXPECT_EQ(kCertaintyRoundoff<double>, 0x1p-46L);
  EXPECT_EQ(kCertaintyRoundoff<long double>, 0x1p-57L);
  const struct {
    long double cr, ci, unit;
    long bits;
    long double roundoff;
  } cases[] = {
      {3e-101L, 3e-101L, 0x1p-342L, 405, kCertaintyRoundoff<double>},
      {-7e-101L, 1e-130L, 0x1p-342L, 405, kCertaintyRoundoff<double>},
      {5e-101L, 0, 0x1p-342L, 405, kCertaintyRoundoff<double>},
      {0, -2e-101L, 0x1p-342L, 405, kCertaintyRoundoff<double>},
      {0, 0, 0x1p-342L, 405, kCertaintyRoundoff<double>},
      {1.5e-4000L, -1e-4001L, 0x1p-13300L, 13380, kCertaintyRoundoff<long double>},
      {2e-30L, 2.5e-30L, 0x1p-105L, 170, kCertaintyRoundoff<double>},
  };
  for (const auto& c : cases) {
    const long double atOne = CertaintyError(1, c.roundoff, kMeasuredSteps, c.cr, c.ci, c.bits, c.unit);
    const long double root = kCertainBound / atOne;
    int certain = 0;
    for (int step = -16; step <= 16; ++step) {
      const long double maxSquared = root * root * (1 + step * 0x1p-62L);
      const bool answer = CountIsCertain(maxSquared, c.roundoff, kMeasuredSteps, c.cr, c.ci, c.bits, c.unit);
      EXPECT_EQ(answer, CertaintyError(maxSquared, c.roundoff, kMeasuredSteps, c.cr, c.ci, c.bits, c.unit) < kCertainBound)
          << static_cast<double>(c.cr) << " " << static_cast<double>(c.ci) << " step " << step;
      certain += answer ? 1 : 0;
    }
    // The steps straddle the bound.
    EXPECT_GT(certain, 0);
    EXPECT_LT(certain, 33);
    for (const long double undefined : {static_cast<long double>(INFINITY), static_cast<long double>(NAN)}) {
      EXPECT_FALSE(CountIsCertain(undefined, c.roundoff, kMeasuredSteps, c.cr, c.ci, c.bits, c.unit));
    }
    EXPECT_TRUE(CountIsCertain(0, c.roundoff, kMeasuredSteps, c.cr, c.ci, c.bits, c.unit));
  }
}

// The margin grows with the count as a random walk of roundings: the roundoff is the
// given one up to 16,384 steps and sqrt(count) / 2^7 times it beyond. At an offset of
// 2^-330 with 405 reference bits and a unit of 2^-342 the error is
// sqrt(maxSquared) x (u g 2^12 + 2^-60), g the factor; the bound is crossed where that
// reaches 1e-5, checked a millionth either side, for double's u and long double's.
TEST(DeepCertified, CertaintyMarginGrowsWithTheCount) {
  const struct {
    long long count;
    long double factor;  // by hand
  } cases[] = {
      {-1, 1},
      {0, 1},
      {1, 1},
      {12500, 1},
      {16384, 1},
      {16385, 1.00003051711247792300L},
      {65536, 2},
      {100000, 2.47052942200654635312L},
      {1000000, 7.8125L},
      {1LL << 20, 8},
      {2147483647, 362.038671883218635462L},
  };
  for (const long double roundoff : {kCertaintyRoundoff<double>, kCertaintyRoundoff<long double>}) {
    for (const auto& c : cases) {
      EXPECT_EQ(RoundoffAtCount(roundoff, c.count) / roundoff, c.factor) << c.count;
      const long double root = kCertainBound / (roundoff * c.factor * 0x1p12L + 0x1p-60L);
      const long double inside = root * root * (1 - 1e-6L), outside = root * root * (1 + 1e-6L);
      EXPECT_TRUE(CountIsCertain(inside, roundoff, c.count, 0x1p-330L, 0, 405, 0x1p-342L)) << c.count;
      EXPECT_FALSE(CountIsCertain(outside, roundoff, c.count, 0x1p-330L, 0, 405, 0x1p-342L)) << c.count;
      // The same on the imaginary axis, where the fast bound of |c| meets hypot.
      EXPECT_TRUE(CountIsCertain(inside, roundoff, c.count, 0, -0x1p-330L, 405, 0x1p-342L)) << c.count;
      EXPECT_FALSE(CountIsCertain(outside, roundoff, c.count, 0, -0x1p-330L, 405, 0x1p-342L)) << c.count;
    }
  }
}

// The reference at the pixel spacing's bits is another orbit: its rounding, amplified by
// its own derivative, makes it escape elsewhere. The trusted one has the bits its
// derivative asks for and is the orbit at 200 bits more.
TEST(DeepCertified, ReferenceBitsFollowItsOwnDerivative) {
  const deep_stress::StressView view = deep_stress::RandomView(11, 16, 12, 20, 30);
  const DeepFrame frame = deep_stress::FrameOf(view);
  const long minBits = ReferenceBits(Spacing(frame), 0.3L);
  const ReferenceOrbit plain = ComputeReference(view.re, view.im, minBits, view.iterations);
  const ReferenceOrbit trusted = ComputeTrustedReference(view.re, view.im, minBits, view.iterations);
  const ReferenceOrbit more = ComputeReference(view.re, view.im, trusted.bits + 200, view.iterations);
  EXPECT_FALSE(ReferenceTrusted(plain));
  EXPECT_TRUE(ReferenceTrusted(trusted));
  EXPECT_GE(trusted.bits, BitsForSensitivity(Log2Sensitivity(plain)));
  EXPECT_NE(plain.Length(), more.Length());
  EXPECT_EQ(trusted.Length(), more.Length());
  EXPECT_GE(trusted.bits, Log2Sensitivity(trusted) + kSensitivityGuardBits);
  // A file of the plain orbit is not good enough for the view; the trusted one is.
  EXPECT_FALSE(ReferenceMatches(plain, view.re, view.im, minBits, view.iterations));
  EXPECT_TRUE(ReferenceMatches(trusted, view.re, view.im, minBits, view.iterations));
  EXPECT_FALSE(ReferenceMatches(trusted, view.re, view.im, trusted.bits + 1, view.iterations));
}

// Following the derivative changes no count and no bit of z, with skips or without, and
// one pixel alone is what the rows give.
TEST(DeepCertified, DerivativesLeaveTheOrbitsAlone) {
  const deep_stress::StressView view = deep_stress::RandomView(12, 20, 15, 20, 30);
  const DeepFrame frame = deep_stress::FrameOf(view);
  const ReferenceOrbit reference =
      ComputeTrustedReference(view.re, view.im, ReferenceBits(Spacing(frame), 0.3L), view.iterations);
  const DeltaOrbit<double> orbit(reference);
  const SkipTable<double> skips(orbit.data(), orbit.length, static_cast<double>(LargestOffset(frame)));
  const size_t n = static_cast<size_t>(frame.width) * frame.height;
  for (const SkipTable<double>* table : {&skips, static_cast<const SkipTable<double>*>(nullptr)}) {
    std::vector<int32_t> plainCounts(n), counts(n);
    std::vector<double> plainZ(2 * n), z(2 * n), d(2 * n);
    std::vector<uint8_t> certain(n);
    PerturbRows(orbit, table, frame, 0, frame.height, plainCounts.data(), plainZ.data(), plainZ.data() + n);
    PerturbRows(orbit, table, frame, 0, frame.height,
                DeepPixels<double>{counts.data(), z.data(), z.data() + n, d.data(), d.data() + n, certain.data()});
    EXPECT_EQ(counts, plainCounts);
    EXPECT_EQ(0, std::memcmp(z.data(), plainZ.data(), z.size() * sizeof(double)));
    const DeepPixel<double> one = PerturbPixelAt(orbit, table, frame, 3, 4);
    const size_t i = 4 * static_cast<size_t>(frame.width) + 3;
    EXPECT_EQ(one.count, counts[i]);
    EXPECT_EQ(one.dr, d[i]);
    EXPECT_EQ(one.certain, certain[i] == 1);
  }
}

// Each certain pixel's derivative dW/dc at its count, through skips and rebases, is the
// one a direct MPFR iteration follows. The orbit's own error (up to the certainty bound)
// moves it too: measured up to 1e-4 relative here, with or without skips.
TEST(DeepCertified, DerivativesAreTheDirectIterations) {
  const deep_stress::StressView view = deep_stress::RandomView(16, 12 / kShrink, 9 / kShrink, 20, 30);
  const DeepFrame frame = deep_stress::FrameOf(view);
  const long bits = ReferenceBits(Spacing(frame), 0.3L);
  const ReferenceOrbit reference = ComputeTrustedReference(view.re, view.im, bits, view.iterations);
  CertifiedPixels<double> pixels(reference, frame, bits);
  const long double unit = DerivativeUnit(frame);
  size_t compared = 0;
  for (int r = 0; r < frame.height; ++r) {
    for (int k = 0; k < frame.width; ++k) {
      const DeepPixel<double> pixel = PerturbPixelAt(pixels.Orbit(), &pixels.Skips(), frame, k, r);
      if (!pixel.certain || pixel.count < 0) continue;
      BigFloat cr(bits + 64), ci(bits + 64);
      deep_stress::PixelC(view, k, r, bits + 64, cr, ci);
      double log2Max = 0;
      long double d[2];
      ASSERT_EQ(deep_stress::DirectCount(cr, ci, bits + 64, view.iterations, &log2Max, d, unit), pixel.count);
      const long double error = std::hypot(pixel.dr - d[0], pixel.di - d[1]) / std::hypot(d[0], d[1]);
      EXPECT_LT(error, 1e-3L) << k << ", " << r;
      ++compared;
    }
  }
  EXPECT_GE(compared, static_cast<size_t>(frame.width * frame.height / 2));
}

// The vector lanes give the plain code's bits on every vector unit: counts, values,
// derivatives and certainty, on views with skips, rebases, a reference that ends early,
// widths that are no multiple of any unit's lanes and a single pixel, and the README's
// view, where most passes are skips of up to 2^7 steps from every level's alignment.
TEST(DeepCertified, LanesAreThePlainCodeOnEveryVectorUnit) {
  const struct {
    uint64_t seed;
    int width, height;
  } randoms[] = {{12, 21, 7}, {16, 13, 5}, {11, 1, 1}};
  std::vector<deep_stress::StressView> views;
  for (const auto& v : randoms) views.push_back(deep_stress::RandomView(v.seed, v.width, v.height, 20, 30));
  views.push_back(ReadmeView(11, 3));
  for (const deep_stress::StressView& view : views) {
    const DeepFrame frame = deep_stress::FrameOf(view);
    const long bits = ReferenceBits(Spacing(frame), 0.3L);
    const ReferenceOrbit reference = ComputeTrustedReference(view.re, view.im, bits, view.iterations);
    const auto run = [&](LaneUse lanes) {
      const size_t n = static_cast<size_t>(frame.width) * frame.height;
      std::vector<int32_t> counts(n);
      std::vector<double> values(4 * n);
      std::vector<uint8_t> certain(n);
      CertifiedPixels<double> pixels(reference, frame, bits);
      pixels.UseLanes(lanes);
      pixels.Rows(0, frame.height, DeepPixels<double>{counts.data(), values.data(), values.data() + n,
                                                      values.data() + 2 * n, values.data() + 3 * n, certain.data()});
      std::vector<unsigned char> bytes(reinterpret_cast<const unsigned char*>(counts.data()),
                                       reinterpret_cast<const unsigned char*>(counts.data() + n));
      bytes.insert(bytes.end(), reinterpret_cast<const unsigned char*>(values.data()),
                   reinterpret_cast<const unsigned char*>(values.data() + 4 * n));
      bytes.insert(bytes.end(), certain.begin(), certain.end());
      return bytes;
    };
    const std::vector<unsigned char> plain = run(LaneUse::kNever);
    engine_test::OnEveryVectorUnit([&](const std::string& unit) {
      EXPECT_EQ(DeepLaneTargetName(), unit);
      EXPECT_EQ(run(LaneUse::kAlways), plain) << view.re << " on " << unit;
    });
  }
}

// The lanes' first pass, before any recomputation, is the plain loop's to the bit, the
// largest derivative that decides certainty included.
TEST(DeepCertified, LanesFirstPassIsThePlainLoopOnEveryVectorUnit) {
  const deep_stress::StressView views[] = {deep_stress::RandomView(12, 21, 7, 20, 30),
                                           deep_stress::RandomView(16, 13, 5, 20, 30), ReadmeView(11, 3)};
  for (const deep_stress::StressView& view : views) {
    const DeepFrame frame = deep_stress::FrameOf(view);
    const long bits = ReferenceBits(Spacing(frame), 0.3L);
    const ReferenceOrbit reference = ComputeTrustedReference(view.re, view.im, bits, view.iterations);
    const DeltaOrbit<double> orbit(reference);
    const SkipTable<double> skips(orbit.data(), orbit.length, static_cast<double>(LargestOffset(frame)));
    const DeepLaneSkips laneSkips(skips, orbit.length);
    const int width = frame.width;
    std::vector<double> cRe(static_cast<size_t>(width));
    std::vector<long double> cReExact(static_cast<size_t>(width));
    for (int k = 0; k < width; ++k) {
      cReExact[static_cast<size_t>(k)] = ColumnOffset(frame, k);
      cRe[static_cast<size_t>(k)] = static_cast<double>(cReExact[static_cast<size_t>(k)]);
    }
    engine_test::OnEveryVectorUnit([&](const std::string& unit) {
      for (int r = 0; r < frame.height; ++r) {
        std::vector<int32_t> counts(static_cast<size_t>(width));
        std::vector<double> zRe(counts.size()), zIm(counts.size()), dRe(counts.size()), dIm(counts.size()),
            largest(counts.size());
        std::vector<uint8_t> certain(counts.size());
        DeepLaneRow row{orbit.data(), orbit.length, orbit.bits, &skips, &laneSkips, cRe.data(), RowOffset(frame, r),
                        cReExact.data(), static_cast<double>(RowOffset(frame, r)), width, frame.iterations,
                        static_cast<double>(DerivativeUnit(frame)), counts.data(), zRe.data(), zIm.data(), dRe.data(),
                        dIm.data(), certain.data(), largest.data()};
        PerturbRowLanes(row);
        for (int k = 0; k < width; ++k) {
          const DeepPixel<double> plain = PerturbPixelAt(orbit, &skips, frame, k, r);
          const size_t i = static_cast<size_t>(k);
          const double lanes[] = {zRe[i], zIm[i], dRe[i], dIm[i], largest[i]};
          const double want[] = {plain.zr, plain.zi, plain.dr, plain.di, plain.maxSquared};
          EXPECT_EQ(counts[i], plain.count) << unit << " row " << r << " column " << k;
          EXPECT_EQ(std::memcmp(lanes, want, sizeof lanes), 0) << unit << " row " << r << " column " << k;
          EXPECT_EQ(certain[i] != 0, plain.certain) << unit << " row " << r << " column " << k;
        }
      }
    });
  }
}

// Each pixel's count, the 80 bits of its values, derivative and largest |D'|^2 (not a long
// double's padding), and its certainty, as bytes to compare bit for bit.
std::vector<unsigned char> PixelBytes(const std::vector<DeepPixel<long double>>& pixels) {
  std::vector<unsigned char> bytes;
  for (const DeepPixel<long double>& pixel : pixels) {
    const auto add = [&](const void* value, size_t size) {
      const auto* first = static_cast<const unsigned char*>(value);
      bytes.insert(bytes.end(), first, first + size);
    };
    add(&pixel.count, sizeof pixel.count);
    for (const long double* value : {&pixel.zr, &pixel.zi, &pixel.dr, &pixel.di, &pixel.maxSquared}) add(value, 10);
    bytes.push_back(pixel.certain ? 1 : 0);
  }
  return bytes;
}
constexpr size_t kPixelBytes = sizeof(int32_t) + 5 * 10 + 1;

// The multi-double lanes give the plain code's bits on every vector unit: counts, values,
// derivatives and certainty, on pixels that escape, rebase and reach the limit about a
// reference that ends early, in batches that are no multiple of any unit's lanes.
TEST(DeepCertified, MultiDoubleLanesAreThePlainCodeOnEveryVectorUnit) {
  const deep_stress::StressView view = deep_stress::RandomView(16, 21, 7, 20, 30);
  const DeepFrame frame = deep_stress::FrameOf(view);
  const ReferenceOrbit reference =
      ComputeTrustedReference(view.re, view.im, ReferenceBits(Spacing(frame), 0.3L), view.iterations);
  const MultiDoubleOrbit orbit = ComputeMultiDoubleOrbit(reference, MultiDoubleBits(reference));
  std::vector<long double> cr, ci;
  for (int r = 0; r < frame.height; ++r) {
    for (int k = 0; k < frame.width; ++k) {
      cr.push_back(ColumnOffset(frame, k));
      ci.push_back(RowOffset(frame, r));
    }
  }
  const long double unit = DerivativeUnit(frame);
  const auto runAt = [&](const std::vector<long double>& re, const std::vector<long double>& im, Rung rung, int count,
                         int limit, bool lanes) {
    std::vector<DeepPixel<long double>> pixels(static_cast<size_t>(count));
    PerturbPixelsAtRung(orbit, rung, re.data(), im.data(), count, limit, unit, pixels.data(), lanes);
    return PixelBytes(pixels);
  };
  const auto run = [&](Rung rung, int count, int limit, bool lanes) { return runAt(cr, ci, rung, count, limit, lanes); };
  const int all = static_cast<int>(cr.size());
  const auto countOf = [](const std::vector<unsigned char>& bytes, int i) {
    int32_t count;
    std::memcpy(&count, bytes.data() + static_cast<size_t>(i) * kPixelBytes, sizeof count);
    return count;
  };
  for (const Rung rung : {Rung::kDoubleDouble, Rung::kQuadDouble}) {
    // The whole limit, and the median count, which half the pixels reach.
    std::vector<int32_t> counts;
    const std::vector<unsigned char> whole = run(rung, all, frame.iterations, false);
    for (int i = 0; i < all; ++i) counts.push_back(countOf(whole, i));
    std::sort(counts.begin(), counts.end());
    for (const int limit : {frame.iterations, static_cast<int>(counts[counts.size() / 2])}) {
      const std::vector<unsigned char> plain = run(rung, all, limit, false), one = run(rung, 1, limit, false);
      size_t escaped = 0, captive = 0;
      for (int i = 0; i < all; ++i) (countOf(plain, i) < 0 ? captive : escaped) += 1;
      EXPECT_GT(escaped, 0u) << limit;
      if (limit < frame.iterations) {
        EXPECT_GT(captive, 0u) << limit;
      }
      engine_test::OnEveryVectorUnit([&](const std::string& unitName) {
        EXPECT_EQ(MultiDoubleLaneTargetName(), unitName);
        EXPECT_EQ(run(rung, all, limit, true), plain) << unitName << ", limit " << limit;
        EXPECT_EQ(run(rung, 1, limit, true), one) << unitName << ", limit " << limit;
      });
    }
  }
}

// Where the lanes take a product's error from an FMA, Dekker's split must give the same:
// about a chaotic reference on the real axis, a pixel's imaginary delta stays as small as
// its offset, which runs from 2^-930 down past the subnormals to zero, so its products grow
// across the bound of 2^-958 and through the range where the split rounds its parts.
TEST(DeepCertified, MultiDoubleLanesFusedProductsAreDekkersOnEveryVectorUnit) {
  const int iterations = 400;
  const ReferenceOrbit reference = ComputeTrustedReference("-1.9", "0", 200, iterations);
  const MultiDoubleOrbit orbit = ComputeMultiDoubleOrbit(reference, MultiDoubleBits(reference));
  std::vector<long double> cr, ci;
  for (int power = 930; power <= 1080; power += 2) {
    // A full significand, so the split's low parts are not zero.
    const double tiny = std::ldexp(0x1.6a09e667f3bcdp0, -power);
    for (const double sign : {1.0, -1.0}) {
      cr.push_back(sign * 0x1.3c6ef372fe94fp-100L * (1 + power % 7));
      ci.push_back(sign * static_cast<long double>(tiny));
    }
  }
  cr.push_back(0x1.3c6ef372fe94fp-100L);
  ci.push_back(0);
  const int count = static_cast<int>(cr.size());
  const auto run = [&](Rung rung, bool lanes) {
    std::vector<DeepPixel<long double>> pixels(cr.size());
    PerturbPixelsAtRung(orbit, rung, cr.data(), ci.data(), count, iterations, 0x1p-100L, pixels.data(), lanes);
    return PixelBytes(pixels);
  };
  for (const Rung rung : {Rung::kDoubleDouble, Rung::kQuadDouble}) {
    const std::vector<unsigned char> plain = run(rung, false);
    engine_test::OnEveryVectorUnit([&](const std::string& unitName) {
      EXPECT_EQ(run(rung, true), plain) << unitName << ", rung " << static_cast<int>(rung);
    });
  }
}

// A derivative unit of 2^1000 takes D' past double's range within a few steps, and then
// (as infinities meet in 2 W D') to NaN, which must stay the largest |D'|^2 in the lanes as
// in the scalar loop: about the chaotic real-axis reference, pixels that escape at once
// and ones that run to the limit, with and without rebases.
TEST(DeepCertified, MultiDoubleLanesKeepANaNDerivativeOnEveryVectorUnit) {
  const int iterations = 300;
  const ReferenceOrbit reference = ComputeTrustedReference("-1.9", "0", 200, iterations);
  const MultiDoubleOrbit orbit = ComputeMultiDoubleOrbit(reference, MultiDoubleBits(reference));
  std::vector<long double> cr, ci;
  for (int k = 0; k < 37; ++k) {
    cr.push_back(0x1.3c6ef372fe94fp-60L * (k - 18));
    ci.push_back(0x1.6a09e667f3bcdp-61L * (k % 5 - 2));
  }
  cr.push_back(0.5L);  // escapes within a few steps
  ci.push_back(0.25L);
  const int count = static_cast<int>(cr.size());
  const auto run = [&](Rung rung, bool lanes, size_t& nans) {
    std::vector<DeepPixel<long double>> pixels(cr.size());
    PerturbPixelsAtRung(orbit, rung, cr.data(), ci.data(), count, iterations, 0x1p1000L, pixels.data(), lanes);
    nans = 0;
    for (const DeepPixel<long double>& pixel : pixels) nans += std::isnan(pixel.maxSquared) ? 1 : 0;
    return PixelBytes(pixels);
  };
  for (const Rung rung : {Rung::kDoubleDouble, Rung::kQuadDouble}) {
    size_t nans = 0;
    const std::vector<unsigned char> plain = run(rung, false, nans);
    EXPECT_GT(nans, 0u) << static_cast<int>(rung);
    EXPECT_LT(nans, cr.size()) << static_cast<int>(rung);
    engine_test::OnEveryVectorUnit([&](const std::string& unitName) {
      size_t laneNans = 0;
      EXPECT_EQ(run(rung, true, laneNans), plain) << unitName << ", rung " << static_cast<int>(rung);
    });
  }
}

// Pixels of the benchmark's random 1920x1080 view at 5e-101 (bench/bench_deep.cpp), seed
// 101 of the stress test's descent, that each delta type with its plain roundoff called
// certain of a count one off (with their skips; some without them too): each now leaves
// them uncertain, and the ladder gives the truth on each.
template <typename T>
void ExpectUncertainWhereWronglyCertain(const deep_stress::StressView& view, const ReferenceOrbit& reference,
                                        PixelLadder<double>& ladder, const std::vector<std::array<int, 2>>& pixels) {
  const DeepFrame frame = deep_stress::FrameOf(view);
  const DeltaOrbit<T> orbit(reference);
  const SkipTable<T> skips(orbit.data(), orbit.length, static_cast<T>(LargestOffset(frame)));
  for (const auto& pixel : pixels) {
    const int32_t truth = deep_stress::PixelTruth(view, pixel[0], pixel[1]);
    ASSERT_NE(truth, deep_stress::kIndeterminate);
    const DeepPixel<T> skipped = PerturbPixelAt(orbit, &skips, frame, pixel[0], pixel[1]);
    EXPECT_NE(skipped.count, truth) << pixel[0] << ", " << pixel[1];
    EXPECT_FALSE(skipped.certain) << pixel[0] << ", " << pixel[1];
    const DeepPixel<T> stepped = PerturbPixelAt<T>(orbit, nullptr, frame, pixel[0], pixel[1]);
    EXPECT_TRUE(stepped.count == truth || !stepped.certain) << pixel[0] << ", " << pixel[1];
    const DirectPixel found = ladder.Recompute(ColumnOffset(frame, pixel[0]), RowOffset(frame, pixel[1]),
                                               frame.iterations, DerivativeUnit(frame), INFINITY);
    EXPECT_EQ(found.count, truth) << pixel[0] << ", " << pixel[1];
  }
}

TEST(DeepCertified, LadderIsTheTruthWhereDeltasWereWronglyCertain) {
  deep_stress::StressView view;
  view.re =
      "-3.042744573191546216676359278650935564191076304394583886111655096965364779413411044958210963120382489012570408"
      "219544852731927086335069352619e-01";
  view.im =
      "-6.242800770132739841105977816558060961602228908201707433403906274029927318850751348371733241915081571268542780"
      "268615839257521274528621946344e-01";
  view.scale = 5.01778087241672616610e-101L;
  view.iterations = 100000;
  view.width = 1920;
  view.height = 1080;
  const DeepFrame frame = deep_stress::FrameOf(view);
  const long bits = ReferenceBits(Spacing(frame), 0.7L);
  const ReferenceOrbit reference = ComputeTrustedReference(view.re, view.im, bits, view.iterations);
  PixelLadder<double> ladder(reference, LargestOffset(frame), bits);
  ExpectUncertainWhereWronglyCertain<long double>(
      view, reference, ladder, {{4, 334}, {1338, 391}, {524, 479}, {368, 534}, {1005, 675}, {663, 790}, {941, 979}});
  ExpectUncertainWhereWronglyCertain<double>(
      view, reference, ladder, {{1669, 133}, {687, 184}, {1879, 235}, {1540, 612}, {1313, 707}, {713, 743}, {78, 983}});
}

// The lanes are chosen where most passes are plain steps (a random view at 1e-25) and not
// where most are skips (the README's view).
TEST(DeepCertified, LanesWinWhereMostPassesArePlainSteps) {
  const struct {
    deep_stress::StressView view;
    bool lanesWin;
  } cases[] = {{deep_stress::RandomView(12, 64, 36, 20, 30), true}, {ReadmeView(64, 36), false}};
  for (const auto& c : cases) {
    const DeepFrame frame = deep_stress::FrameOf(c.view);
    const long bits = ReferenceBits(Spacing(frame), 0.3L);
    const ReferenceOrbit reference = ComputeTrustedReference(c.view.re, c.view.im, bits, c.view.iterations);
    EXPECT_EQ(CertifiedPixels<double>(reference, frame, bits).LanesWin(), c.lanesWin) << c.view.re;
  }
}

TEST(DeepCertified, DistanceEstimateOfAWorkedValue) {
  // W = 3 + 4i, D' = 10i in units of 1/2: 2 x 5 ln 5 / 20.
  EXPECT_EQ(DistanceEstimate(3, 4, 0, 10, 0.5L), 0.5L * std::log(5.0L));
  EXPECT_EQ(DistanceEstimate(3, 4, 0, 0, 0.5L), INFINITY);
}

}  // namespace

// The quad-double lanes' renormalisation is QD's on every set of parts, and where a step
// assumes its plain case, every set on which that gives other bits is marked for the step
// to be done again. The sets mix zeros, overlapping and far-apart parts, cancellations and
// infinities, which reach each of QD's branches; the steps of a picture almost never do.
TEST(DeepCertified, QuadDoubleLanesRenormaliseAsQdOnEveryVectorUnit) {
  std::mt19937_64 generator(20270101);
  const auto part = [&](double above) {
    switch (generator() % 6) {
      case 0:
        return 0.0;
      case 1:
        return -above;  // cancels the part above it exactly
      case 2:
        return std::ldexp(above, -static_cast<int>(generator() % 4));  // overlaps it
      default:
        // Somewhere from overlapping to far below, either sign.
        return std::ldexp(std::uniform_real_distribution<double>(-1, 1)(generator), std::ilogb(above) -
                                                                                     static_cast<int>(generator() % 60));
    }
  };
  std::vector<double> in;
  for (int set = 0; set < 40000; ++set) {
    double c[5];
    c[0] = set % 997 == 0 ? (set % 2 ? INFINITY : -INFINITY)
                          : std::ldexp(std::uniform_real_distribution<double>(-1, 1)(generator), set % 40 - 20);
    for (int k = 1; k < 5; ++k) c[k] = part(c[k - 1] != 0 && std::isfinite(c[k - 1]) ? c[k - 1] : c[0]);
    in.insert(in.end(), c, c + 5);
  }
  const size_t sets = in.size() / 5;
  std::vector<double> qd(4 * sets);
  for (size_t i = 0; i < sets; ++i) {
    double c[5];
    std::copy_n(in.begin() + static_cast<long>(5 * i), 5, c);
    qd::renorm(c[0], c[1], c[2], c[3], c[4]);
    std::copy_n(c, 4, qd.begin() + static_cast<long>(4 * i));
  }
  engine_test::OnEveryVectorUnit([&](const std::string& unitName) {
    std::vector<double> found(4 * sets), assumed(4 * sets);
    std::vector<uint8_t> offPlain(sets), unused(sets);
    RenormaliseInLanes(in.data(), found.data(), unused.data(), sets, false);
    RenormaliseInLanes(in.data(), assumed.data(), offPlain.data(), sets, true);
    size_t differing = 0;
    for (size_t i = 0; i < sets; ++i) {
      EXPECT_EQ(std::memcmp(&found[4 * i], &qd[4 * i], 4 * sizeof(double)), 0) << unitName << ", set " << i;
      const bool same = std::memcmp(&assumed[4 * i], &qd[4 * i], 4 * sizeof(double)) == 0;
      EXPECT_TRUE(same || offPlain[i]) << unitName << ", set " << i;
      differing += same ? 0 : 1;
    }
    // The sets must reach the case that makes a step be done again.
    EXPECT_GT(differing, 100u) << unitName;
  });
}
