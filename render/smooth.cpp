#include "render/smooth.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
// From |z| > 2 the modulus at least squares, less |c|, each step: R is reached in a few.
constexpr int kMaxSteps = 64;

template <bool Derivative>
EscapeValues Continue(int32_t count, long double zr, long double zi, long double cr, long double ci,
                      long double dzr, long double dzi) {
  const long double radius2 = kSmoothRadius * kSmoothRadius;
  long double m = zr * zr + zi * zi;
  long long n = count;
  for (int step = 0; !(m > radius2); ++step) {
    if (step == kMaxSteps || !std::isfinite(m)) return {kUnknown, kUnknown};
    if (Derivative) {  // dz <- 2 z dz + 1
      const long double r = 2 * (zr * dzr - zi * dzi) + 1;
      dzi = 2 * (zr * dzi + zi * dzr);
      dzr = r;
    }
    const long double r = zr * zr - zi * zi + cr;
    zi = 2 * zr * zi + ci;
    zr = r;
    m = zr * zr + zi * zi;
    ++n;
  }
  if (!std::isfinite(m)) return {kUnknown, kUnknown};
  const long double logModulus = 0.5L * std::log(m);
  const double nu = static_cast<double>(n + 1 - std::log2(logModulus / std::log(kSmoothRadius)));
  double distance = kUnknown;
  if (Derivative) {
    const long double dz = std::hypot(dzr, dzi);
    // A derivative that overflowed belongs to a point closer to the set than any pixel.
    if (std::isinf(dz)) distance = 0;
    if (dz > 0 && std::isfinite(dz)) distance = static_cast<double>(std::sqrt(m) * logModulus / dz);
  }
  return {nu, distance};
}

}  // namespace

EscapeValues ContinueEscape(int32_t count, long double zr, long double zi, long double cr, long double ci) {
  return Continue<false>(count, zr, zi, cr, ci, 0, 0);
}

EscapeValues ContinueEscape(int32_t count, long double zr, long double zi, long double cr, long double ci,
                            long double dzr, long double dzi) {
  return Continue<true>(count, zr, zi, cr, ci, dzr, dzi);
}

double DistanceShade(double pixels) {
  if (!(pixels > 0)) return 0;  // on the boundary, or unknown
  return pixels >= 1 ? 1.0 : std::sqrt(pixels);
}
