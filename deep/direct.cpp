/*
 * Iterates one pixel's orbit from z = 0 in MPFR while following its derivative in long double,
 * then uses the derivative's peak to judge whether the precision was enough. IterateDirect owns
 * that loop, and IterateAt makes one complete pass at a fixed precision. Only the bit count
 * carries over between passes.
 */
#include "deep/direct.h"

#include <algorithm>
#include <cmath>

#include "deep/big_float.h"
#include "deep/decimal.h"
#include "deep/depth.h"
#include "deep/sensitivity.h"

namespace {

struct Attempt {
  DirectPixel pixel;
  double log2Max;  // log2 max|dW/dc| along this iteration, in the plane's units
};

Attempt IterateAt(const std::string& centerRe, const std::string& centerIm, long double offsetRe,
                  long double offsetIm, long bits, long double unit, int iterations) {
  BigFloat cr(bits), ci(bits), zr(bits), zi(bits), zr2(bits), zi2(bits), modulus(bits), offset(bits);
  ParseDecimal(centerRe, cr);
  ParseDecimal(centerIm, ci);
  // bits is at least 64 here, so an x87 long double enters exactly and only the addition rounds.
  mpfr_set_ld(offset.get(), offsetRe, MPFR_RNDN);
  mpfr_add(cr.get(), cr.get(), offset.get(), MPFR_RNDN);
  mpfr_set_ld(offset.get(), offsetIm, MPFR_RNDN);
  mpfr_add(ci.get(), ci.get(), offset.get(), MPFR_RNDN);
  mpfr_set_zero(zr.get(), 1);
  mpfr_set_zero(zi.get(), 1);
  Sensitivity derivative;
  LongDoubleRounding toLongDouble;
  Attempt attempt;
  attempt.pixel.bits = bits;
  int n = 0;
  for (;; ++n) {
    mpfr_sqr(zr2.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(zi2.get(), zi.get(), MPFR_RNDN);
    mpfr_add(modulus.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    // The limit is tested before the escape: c = 2 gives 0, 2, 6, so it counts 2, but with
    // iterations = 2 it reports -1.
    if (n == iterations || mpfr_cmp_ui(modulus.get(), 4) > 0) break;
    derivative.Step(toLongDouble(zr.get()), toLongDouble(zi.get()));
    // zi = 2 zr zi + ci first, while zr still holds the old value.
    mpfr_mul(zi.get(), zi.get(), zr.get(), MPFR_RNDN);
    mpfr_mul_2ui(zi.get(), zi.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), zi.get(), ci.get(), MPFR_RNDN);
    // zr2 and zi2 still hold the old value's squares, so the new zi does no harm here.
    mpfr_sub(zr.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    mpfr_add(zr.get(), zr.get(), cr.get(), MPFR_RNDN);
  }
  attempt.pixel.count = n == iterations ? -1 : n;
  attempt.pixel.zr = mpfr_get_ld(zr.get(), MPFR_RNDN);
  attempt.pixel.zi = mpfr_get_ld(zi.get(), MPFR_RNDN);
  attempt.pixel.dr = derivative.Re(unit);
  attempt.pixel.di = derivative.Im(unit);
  attempt.log2Max = derivative.Log2Max();
  return attempt;
}

}  // namespace

DirectPixel IterateDirect(const std::string& centerRe, const std::string& centerIm, long double offsetRe,
                          long double offsetIm, long minBits, double log2Guess, long double unit,
                          int iterations) {
  long bits = std::max(minBits, BitsForSensitivity(log2Guess));
  // Each attempt has more bits than the last, and no orbit needs more than about
  // 2 x iterations + the guard, so this ends.
  for (;;) {
    const Attempt attempt = IterateAt(centerRe, centerIm, offsetRe, offsetIm, bits, unit, iterations);
    const long needed = BitsForSensitivity(attempt.log2Max);
    // A guess of 100.3 starts at 165 bits if minBits is lower; a measured 180.2 needs 245, forcing
    // another pass.
    if (needed <= bits) return attempt.pixel;
    bits = needed;
  }
}
