#pragma once
// Random deep views that nobody tuned, and the truth to judge deep counts by.
//
// A view is found by a random descent toward the boundary: it starts on the main
// cardioid's edge, iterates a small grid exactly at each level, moves to an escaping
// pixel beside a captive one (or to one of the slowest), and shrinks the scale by
// 10^U(0.7, 1.0), with N = 2 (largest count) + 500, until it passes the depth drawn for
// it. A third of the views end on an escaping pixel that escapes early, so the reference
// orbit ends long before the pixels do.
//
// The truth is a direct MPFR iteration of every pixel at B bits, B from the pixel's own
// derivative (log2 max|dW/dc| + 64, at least the view's bits), and again at B + 200: a
// pixel is determinate when the two agree. Nothing here shares code with deep/ beyond
// reading decimal text.

#include <mpfr.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "deep/big_float.h"
#include "deep/decimal.h"

namespace deep_stress {

constexpr int32_t kIndeterminate = -2;

struct StressView {
  std::string re, im;  // the centre as decimal text
  long double scale = 0;
  int iterations = 0;
  int width = 0, height = 0;
  uint64_t seed = 0;
};

// Uniform in [low, high) from the generator's raw bits, the same on every library.
inline double Uniform(std::mt19937_64& random, double low, double high) {
  return low + (high - low) * static_cast<double>(random() >> 11) * 0x1p-53;
}

// log2 of 1 / scale + 64 + the centre's bits: enough for c to below a pixel.
inline long ViewBits(long double scale, int size) {
  return static_cast<long>(std::ceil(-std::log2(scale * 2.5L / size))) + 2 + 64;
}

inline std::string Text(const BigFloat& value, long bits) {
  char* printed = nullptr;
  mpfr_asprintf(&printed, "%.*Re", static_cast<int>(static_cast<double>(bits) * 0.30103 + 8), value.get());
  std::string text(printed);
  mpfr_free_str(printed);
  return text;
}

// One orbit at c, directly, at bits: the first escape count below limit or -1, and, when
// log2Derivative is given, log2 max|dW/dc| along the orbit (followed in MPFR at 64 bits,
// whose exponent cannot overflow) and, when derivative is given too, dW/dc at the count
// times unit (a power of two).
inline int32_t DirectCount(const BigFloat& cr, const BigFloat& ci, long bits, int limit,
                           double* log2Derivative = nullptr, long double* derivative = nullptr,
                           long double unit = 1) {
  BigFloat zr(bits), zi(bits), zr2(bits), zi2(bits), modulus(bits);
  BigFloat dr(64), di(64), t1(64), t2(64), d2(64), dMax(64), wr(64), wi(64);
  mpfr_set_zero(zr.get(), 1);
  mpfr_set_zero(zi.get(), 1);
  mpfr_set_zero(dr.get(), 1);
  mpfr_set_zero(di.get(), 1);
  mpfr_set_zero(dMax.get(), 1);
  int32_t count = -1;
  for (int n = 0; n < limit; ++n) {
    mpfr_sqr(zr2.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(zi2.get(), zi.get(), MPFR_RNDN);
    mpfr_add(modulus.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    if (mpfr_cmp_ui(modulus.get(), 4) > 0) {
      count = n;
      break;
    }
    if (log2Derivative != nullptr) {
      // D = 2 W D + 1
      mpfr_set(wr.get(), zr.get(), MPFR_RNDN);
      mpfr_set(wi.get(), zi.get(), MPFR_RNDN);
      mpfr_mul(t1.get(), wr.get(), dr.get(), MPFR_RNDN);
      mpfr_mul(t2.get(), wi.get(), di.get(), MPFR_RNDN);
      mpfr_sub(t1.get(), t1.get(), t2.get(), MPFR_RNDN);
      mpfr_mul(t2.get(), wr.get(), di.get(), MPFR_RNDN);
      mpfr_mul(di.get(), wi.get(), dr.get(), MPFR_RNDN);
      mpfr_add(di.get(), di.get(), t2.get(), MPFR_RNDN);
      mpfr_mul_2ui(di.get(), di.get(), 1, MPFR_RNDN);
      mpfr_mul_2ui(dr.get(), t1.get(), 1, MPFR_RNDN);
      mpfr_add_ui(dr.get(), dr.get(), 1, MPFR_RNDN);
      mpfr_sqr(t1.get(), dr.get(), MPFR_RNDN);
      mpfr_sqr(t2.get(), di.get(), MPFR_RNDN);
      mpfr_add(d2.get(), t1.get(), t2.get(), MPFR_RNDN);
      if (mpfr_greater_p(d2.get(), dMax.get())) mpfr_set(dMax.get(), d2.get(), MPFR_RNDN);
    }
    mpfr_mul(zi.get(), zi.get(), zr.get(), MPFR_RNDN);
    mpfr_mul_2ui(zi.get(), zi.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), zi.get(), ci.get(), MPFR_RNDN);
    mpfr_sub(zr.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    mpfr_add(zr.get(), zr.get(), cr.get(), MPFR_RNDN);
  }
  if (derivative != nullptr) {
    mpfr_mul_2si(dr.get(), dr.get(), std::ilogb(unit), MPFR_RNDN);
    mpfr_mul_2si(di.get(), di.get(), std::ilogb(unit), MPFR_RNDN);
    derivative[0] = mpfr_get_ld(dr.get(), MPFR_RNDN);
    derivative[1] = mpfr_get_ld(di.get(), MPFR_RNDN);
  }
  if (log2Derivative != nullptr) {
    if (mpfr_zero_p(dMax.get())) {
      *log2Derivative = 0;
    } else {
      long exponent = 0;
      const double mantissa = mpfr_get_d_2exp(&exponent, dMax.get(), MPFR_RNDN);
      *log2Derivative = 0.5 * (std::log2(mantissa) + static_cast<double>(exponent));
    }
  }
  return count;
}

// The pixel's c: the centre at bits plus the pixel's offset, exact in long double
// (spanned index / size, as the engine maps pixels), rounded once at bits.
inline void PixelC(const StressView& view, int column, int row, long bits, BigFloat& cr, BigFloat& ci) {
  const long double spanIm = view.scale * 2.5L;
  const long double spanRe = spanIm * view.width / view.height;
  const long double offsetRe = spanRe * static_cast<long double>(column - view.width / 2) / view.width;
  const long double offsetIm = spanIm * static_cast<long double>(row - view.height / 2) / view.height;
  BigFloat offset(bits);
  ParseDecimal(view.re, cr);
  ParseDecimal(view.im, ci);
  mpfr_set_ld(offset.get(), offsetRe, MPFR_RNDN);
  mpfr_add(cr.get(), cr.get(), offset.get(), MPFR_RNDN);
  mpfr_set_ld(offset.get(), offsetIm, MPFR_RNDN);
  mpfr_add(ci.get(), ci.get(), offset.get(), MPFR_RNDN);
}

// The truth for the pixel at column and row: its count, or kIndeterminate.
inline int32_t PixelTruth(const StressView& view, int column, int row) {
  double log2Derivative = 0;
  long bits = ViewBits(view.scale, std::min(view.width, view.height));
  int32_t count = 0;
  // B from the derivative measured at the last precision tried.
  for (;;) {
    BigFloat cr(bits), ci(bits);
    PixelC(view, column, row, bits, cr, ci);
    count = DirectCount(cr, ci, bits, view.iterations, &log2Derivative);
    const long needed = static_cast<long>(std::ceil(std::min(log2Derivative, 1e6))) + 64;
    if (needed <= bits) break;
    bits = needed;
  }
  const long more = bits + 200;
  BigFloat cr(more), ci(more);
  PixelC(view, column, row, more, cr, ci);
  const int32_t check = DirectCount(cr, ci, more, view.iterations);
  return count == check ? count : kIndeterminate;
}

// The truth for every pixel, row by row from the top.
inline std::vector<int32_t> Truth(const StressView& view) {
  std::vector<int32_t> truth(static_cast<size_t>(view.width) * view.height);
#pragma omp parallel for schedule(dynamic, 1) collapse(2)
  for (int r = 0; r < view.height; ++r) {
    for (int k = 0; k < view.width; ++k) truth[static_cast<size_t>(r) * view.width + k] = PixelTruth(view, k, r);
  }
  return truth;
}

// A random deep view of width x height, deeper than 10^-minDecades and no deeper than
// about 10^-maxDecades.
inline StressView RandomView(uint64_t seed, int width, int height, double minDecades, double maxDecades) {
  std::mt19937_64 random(seed);
  const double decades = Uniform(random, minDecades, maxDecades);
  const bool escapesEarly = random() % 3 == 0;
  constexpr int kGrid = 9;
  const double theta = Uniform(random, 0, 2 * M_PI);
  // The main cardioid's edge: e^(i t) / 2 - e^(2 i t) / 4.
  const long double startRe = std::cos(theta) / 2 - std::cos(2 * theta) / 4;
  const long double startIm = std::sin(theta) / 2 - std::sin(2 * theta) / 4;
  long bits = 128;
  BigFloat centerRe(bits), centerIm(bits);
  mpfr_set_ld(centerRe.get(), startRe, MPFR_RNDN);
  mpfr_set_ld(centerIm.get(), startIm, MPFR_RNDN);
  long double scale = 1e-2L;
  int limit = 1000;
  for (;;) {
    bits = ViewBits(scale, kGrid) + 32;
    mpfr_prec_round(centerRe.get(), bits, MPFR_RNDN);
    mpfr_prec_round(centerIm.get(), bits, MPFR_RNDN);
    const long double step = scale * 2.5L / kGrid;
    std::vector<int32_t> counts(kGrid * kGrid);
#pragma omp parallel for schedule(dynamic, 1)
    for (int i = 0; i < kGrid * kGrid; ++i) {
      BigFloat cr(bits), ci(bits), offset(bits);
      mpfr_set_ld(offset.get(), step * (i % kGrid - kGrid / 2), MPFR_RNDN);
      mpfr_add(cr.get(), centerRe.get(), offset.get(), MPFR_RNDN);
      mpfr_set_ld(offset.get(), step * (i / kGrid - kGrid / 2), MPFR_RNDN);
      mpfr_add(ci.get(), centerIm.get(), offset.get(), MPFR_RNDN);
      counts[static_cast<size_t>(i)] = DirectCount(cr, ci, bits, limit);
    }
    int32_t largest = 0;
    for (const int32_t count : counts) largest = std::max(largest, count);
    std::vector<int> edge, slowest, early;
    for (int i = 0; i < kGrid * kGrid; ++i) {
      const int32_t count = counts[static_cast<size_t>(i)];
      if (count < 0) continue;
      const int x = i % kGrid, y = i / kGrid;
      bool besideCaptive = false;
      for (const int j : {x > 0 ? i - 1 : -1, x + 1 < kGrid ? i + 1 : -1, y > 0 ? i - kGrid : -1,
                          y + 1 < kGrid ? i + kGrid : -1}) {
        if (j >= 0 && counts[static_cast<size_t>(j)] < 0) besideCaptive = true;
      }
      if (besideCaptive) edge.push_back(i);
      if (count >= largest - largest / 16) slowest.push_back(i);
      if (count <= largest / 4) early.push_back(i);
    }
    const bool last = std::log10(scale) < -decades;
    std::vector<int>* from = random() % 2 == 0 && !edge.empty() ? &edge : &slowest;
    if (last && escapesEarly && !early.empty()) from = &early;
    if (last) {
      StressView view;
      view.seed = seed;
      view.width = width;
      view.height = height;
      view.scale = scale;
      view.iterations = 2 * largest + 500;
      if (from->empty()) {
        view.re = Text(centerRe, bits);
        view.im = Text(centerIm, bits);
      } else {
        const int i = (*from)[random() % from->size()];
        BigFloat re(bits), im(bits), offset(bits);
        mpfr_set_ld(offset.get(), step * (i % kGrid - kGrid / 2), MPFR_RNDN);
        mpfr_add(re.get(), centerRe.get(), offset.get(), MPFR_RNDN);
        mpfr_set_ld(offset.get(), step * (i / kGrid - kGrid / 2), MPFR_RNDN);
        mpfr_add(im.get(), centerIm.get(), offset.get(), MPFR_RNDN);
        view.re = Text(re, bits);
        view.im = Text(im, bits);
      }
      return view;
    }
    if (!from->empty()) {
      const int i = (*from)[random() % from->size()];
      BigFloat offset(bits);
      mpfr_set_ld(offset.get(), step * (i % kGrid - kGrid / 2), MPFR_RNDN);
      mpfr_add(centerRe.get(), centerRe.get(), offset.get(), MPFR_RNDN);
      mpfr_set_ld(offset.get(), step * (i / kGrid - kGrid / 2), MPFR_RNDN);
      mpfr_add(centerIm.get(), centerIm.get(), offset.get(), MPFR_RNDN);
    }
    // With nothing escaping the limit stays: the next level looks again, smaller.
    if (largest > 0) limit = 2 * largest + 500;
    scale *= std::pow(10.0L, -static_cast<long double>(Uniform(random, 0.7, 1.0)));
  }
}

}  // namespace deep_stress
