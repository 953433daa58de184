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
#include "deep/depth.h"
#include "deep/sensitivity.h"

namespace {

// The progress callback is told after every this many iterations.
constexpr int kProgressInterval = 4096;

}  // namespace

ReferenceIterator::ReferenceIterator(const std::string& centerRe, const std::string& centerIm, long bits)
    : cr_(bits), ci_(bits), zr_(bits), zi_(bits), zr2_(bits), zi2_(bits), modulus_(bits) {
  ParseDecimal(centerRe, cr_);
  ParseDecimal(centerIm, ci_);
  mpfr_set_zero(zr_.get(), 1);
  mpfr_set_zero(zi_.get(), 1);
}

bool ReferenceIterator::Extend(ReferenceOrbit& orbit, int limit, int steps) {
  for (int done = 0; done < steps && !escaped_ && orbit.Length() <= limit; ++done) {
    if (orbit.Length() > 0) {
      // zi = 2 zr zi + ci first, while zr still holds the old value; zr2 and zi2 hold the
      // squares of the last value appended.
      mpfr_mul(zi_.get(), zi_.get(), zr_.get(), MPFR_RNDN);
      mpfr_mul_2ui(zi_.get(), zi_.get(), 1, MPFR_RNDN);
      mpfr_add(zi_.get(), zi_.get(), ci_.get(), MPFR_RNDN);
      mpfr_sub(zr_.get(), zr2_.get(), zi2_.get(), MPFR_RNDN);
      mpfr_add(zr_.get(), zr_.get(), cr_.get(), MPFR_RNDN);
    }
    orbit.re.push_back(toLongDouble_(zr_.get()));
    orbit.im.push_back(toLongDouble_(zi_.get()));
    mpfr_sqr(zr2_.get(), zr_.get(), MPFR_RNDN);
    mpfr_sqr(zi2_.get(), zi_.get(), MPFR_RNDN);
    mpfr_add(modulus_.get(), zr2_.get(), zi2_.get(), MPFR_RNDN);
    escaped_ = mpfr_cmp_ui(modulus_.get(), 4) > 0;
  }
  return !escaped_ && orbit.Length() <= limit;
}

ReferenceOrbit ComputeReference(const std::string& centerRe, const std::string& centerIm,
                                long bits, int iterations, const OrbitProgress& progress) {
  ReferenceOrbit orbit;
  orbit.centerRe = centerRe;
  orbit.centerIm = centerIm;
  orbit.bits = bits;
  orbit.iterations = iterations;
  const size_t reserve = static_cast<size_t>(std::min(iterations, 1 << 20)) + 1;
  orbit.re.reserve(reserve);
  orbit.im.reserve(reserve);
  ReferenceIterator iterator(centerRe, centerIm, bits);
  while (iterator.Extend(orbit, iterations, kProgressInterval)) {
    if (progress) progress(orbit.Length() - 1, iterations);
  }
  if (progress) progress(iterations, iterations);
  return orbit;
}

double Log2Sensitivity(const ReferenceOrbit& orbit) {
  Sensitivity derivative;
  // D(m) for every m of the orbit: D(m + 1) from Z(m).
  for (int m = 0; m + 1 < orbit.Length(); ++m) {
    derivative.Step(orbit.re[static_cast<size_t>(m)], orbit.im[static_cast<size_t>(m)]);
  }
  return derivative.Log2Max();
}

bool ReferenceTrusted(const ReferenceOrbit& orbit) {
  return BitsForSensitivity(Log2Sensitivity(orbit)) <= orbit.bits;
}

ReferenceOrbit ComputeTrustedReference(const std::string& centerRe, const std::string& centerIm,
                                       long minBits, int iterations, const OrbitProgress& progress) {
  ReferenceOrbit orbit = ComputeReference(centerRe, centerIm, minBits, iterations, progress);
  // Each attempt asks for more bits than the last had, and no orbit of n steps needs more
  // than about 2n + the guard (BitsForSensitivity), so this ends.
  for (;;) {
    const long needed = BitsForSensitivity(Log2Sensitivity(orbit));
    if (needed <= orbit.bits) return orbit;
    orbit = ComputeReference(centerRe, centerIm, needed, iterations, progress);
  }
}

bool ReferenceMatches(const ReferenceOrbit& orbit, const std::string& centerRe,
                      const std::string& centerIm, long minBits, int iterations) {
  if (orbit.bits < minBits || orbit.iterations != iterations || !ReferenceTrusted(orbit)) return false;
  const long bits = orbit.bits;
  BigFloat a(bits), b(bits);
  if (!ParseDecimal(orbit.centerRe, a) || !ParseDecimal(centerRe, b) ||
      !mpfr_equal_p(a.get(), b.get())) {
    return false;
  }
  return ParseDecimal(orbit.centerIm, a) && ParseDecimal(centerIm, b) &&
         mpfr_equal_p(a.get(), b.get());
}
