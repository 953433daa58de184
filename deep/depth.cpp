#include "deep/depth.h"

#include <algorithm>
#include <cmath>

long ReferenceBits(long double spacing, long double centreMagnitude) {
  // ilogb of 0, infinity or NaN is no exponent; such views are refused before this.
  if (!std::isnormal(spacing)) return kGuardBits;
  const long spacingBits = std::max(0L, -static_cast<long>(std::ilogb(spacing)));
  const long centreBits =
      std::isfinite(centreMagnitude) && centreMagnitude > 1 ? static_cast<long>(std::ilogb(centreMagnitude)) + 1 : 0;
  return spacingBits + centreBits + kGuardBits;
}

long BitsForSensitivity(double log2MaxDerivative) {
  if (!(log2MaxDerivative > 0)) return kSensitivityGuardBits;
  // No orbit of n steps inside the escape radius grows its derivative beyond 4^n; the
  // cap only keeps the conversion defined.
  return static_cast<long>(std::ceil(std::min(log2MaxDerivative, 1e15))) + kSensitivityGuardBits;
}

DeltaType DeltaTypeFor(long double spacing) {
  return spacing < kDoubleSpacingLimit ? DeltaType::kLongDouble : DeltaType::kDouble;
}
