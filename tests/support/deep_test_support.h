#pragma once
// Deep-zoom test helpers: views about a decimal centre, and the direct high-precision
// iteration of every pixel that perturbation is checked against.

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "deep/big_float.h"
#include "deep/decimal.h"
#include "deep/depth.h"
#include "deep/perturb.h"
#include "deep/reference.h"
#include "deep/skip_table.h"
#include "support/deep_stress.h"

namespace deep_test {

// Sanitized builds run the same cases on smaller images.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kShrink = 2;
#else
constexpr int kShrink = 1;
#endif

inline DeepFrame Frame(int width, int height, long double scale, int iterations) {
  return FrameAtScale(width, height, scale, iterations);
}

inline long double Spacing(const DeepFrame& frame) {
  return std::min(frame.spanRe / frame.width, frame.spanIm / frame.height);
}

// text + shift, printed with enough digits for the given precision.
inline std::string Shifted(const std::string& text, long double shift, long bits) {
  BigFloat value(bits), offset(bits);
  EXPECT_TRUE(ParseDecimal(text, value)) << text;
  mpfr_set_ld(offset.get(), shift, MPFR_RNDN);
  mpfr_add(value.get(), value.get(), offset.get(), MPFR_RNDN);
  char* printed = nullptr;
  mpfr_asprintf(&printed, "%.*Re", static_cast<int>(bits / 3 + 10), value.get());
  std::string result(printed);
  mpfr_free_str(printed);
  return result;
}

// Every pixel iterated directly in MPFR, c = centre + the pixel's exact offset: the first
// escape count below the limit, or -1.
inline std::vector<int32_t> DirectCounts(const std::string& centerRe, const std::string& centerIm,
                                         const DeepFrame& frame, long bits) {
  std::vector<int32_t> counts(static_cast<size_t>(frame.width) * frame.height);
#pragma omp parallel for schedule(dynamic, 1)
  for (int r = 0; r < frame.height; ++r) {
    BigFloat cr(bits), ci(bits), offset(bits);
    const long double im = frame.spanIm * static_cast<long double>(r - frame.height / 2) /
                           static_cast<long double>(frame.height);
    for (int k = 0; k < frame.width; ++k) {
      const long double re = frame.spanRe * static_cast<long double>(k - frame.width / 2) /
                             static_cast<long double>(frame.width);
      ParseDecimal(centerRe, cr);
      ParseDecimal(centerIm, ci);
      mpfr_set_ld(offset.get(), re, MPFR_RNDN);
      mpfr_add(cr.get(), cr.get(), offset.get(), MPFR_RNDN);
      mpfr_set_ld(offset.get(), im, MPFR_RNDN);
      mpfr_add(ci.get(), ci.get(), offset.get(), MPFR_RNDN);
      counts[static_cast<size_t>(r) * frame.width + k] = deep_stress::DirectCount(cr, ci, bits, frame.iterations);
    }
  }
  return counts;
}

// The deep renderer's counts for a frame, in the delta type the depth asks for.
template <typename T>
std::vector<int32_t> PerturbedCounts(const ReferenceOrbit& reference, const DeepFrame& frame,
                                     bool withSkips) {
  const DeltaOrbit<T> orbit(reference);
  const SkipTable<T> skips(orbit.data(), orbit.length, static_cast<T>(LargestOffset(frame)));
  std::vector<int32_t> counts(static_cast<size_t>(frame.width) * frame.height);
  std::vector<T> zRe(counts.size()), zIm(counts.size());
  PerturbRows(orbit, withSkips ? &skips : nullptr, frame, 0, frame.height, counts.data(),
              zRe.data(), zIm.data());
  return counts;
}

inline size_t Differences(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  size_t different = 0;
  for (size_t i = 0; i < a.size(); ++i) different += a[i] != b[i];
  return different;
}

}  // namespace deep_test
