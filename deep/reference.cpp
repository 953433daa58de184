// The serial high-precision orbit at the centre (its file: reference_file.cpp).

#include "deep/reference.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "deep/decimal.h"

namespace {

// The progress callback is told after every this many iterations.
constexpr int kProgressInterval = 4096;

}  // namespace

ReferenceOrbit ComputeReference(const std::string& centerRe, const std::string& centerIm,
                                long bits, int iterations, const OrbitProgress& progress) {
  ReferenceOrbit orbit;
  orbit.centerRe = centerRe;
  orbit.centerIm = centerIm;
  orbit.bits = bits;
  orbit.iterations = iterations;

  BigFloat cr(bits), ci(bits), zr(bits), zi(bits), zr2(bits), zi2(bits), modulus(bits);
  ParseDecimal(centerRe, cr);
  ParseDecimal(centerIm, ci);
  mpfr_set_zero(zr.get(), 1);
  mpfr_set_zero(zi.get(), 1);
  const size_t reserve = static_cast<size_t>(std::min(iterations, 1 << 20)) + 1;
  orbit.re.reserve(reserve);
  orbit.im.reserve(reserve);
  for (int m = 0;; ++m) {
    orbit.re.push_back(mpfr_get_ld(zr.get(), MPFR_RNDN));
    orbit.im.push_back(mpfr_get_ld(zi.get(), MPFR_RNDN));
    mpfr_sqr(zr2.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(zi2.get(), zi.get(), MPFR_RNDN);
    mpfr_add(modulus.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    if (mpfr_cmp_ui(modulus.get(), 4) > 0 || m == iterations) break;
    // zi = 2 zr zi + ci first, while zr still holds the old value.
    mpfr_mul(zi.get(), zi.get(), zr.get(), MPFR_RNDN);
    mpfr_mul_2ui(zi.get(), zi.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), zi.get(), ci.get(), MPFR_RNDN);
    mpfr_sub(zr.get(), zr2.get(), zi2.get(), MPFR_RNDN);
    mpfr_add(zr.get(), zr.get(), cr.get(), MPFR_RNDN);
    if (progress && (m + 1) % kProgressInterval == 0) progress(m + 1, iterations);
  }
  if (progress) progress(iterations, iterations);
  return orbit;
}

bool ReferenceMatches(const ReferenceOrbit& orbit, const std::string& centerRe,
                      const std::string& centerIm, long bits, int iterations) {
  if (orbit.bits != bits || orbit.iterations != iterations) return false;
  BigFloat a(bits), b(bits);
  if (!ParseDecimal(orbit.centerRe, a) || !ParseDecimal(centerRe, b) ||
      !mpfr_equal_p(a.get(), b.get())) {
    return false;
  }
  return ParseDecimal(orbit.centerIm, a) && ParseDecimal(centerIm, b) &&
         mpfr_equal_p(a.get(), b.get());
}
