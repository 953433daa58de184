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

DeltaType DeltaTypeFor(long double spacing) {
  return spacing < kDoubleSpacingLimit ? DeltaType::kLongDouble : DeltaType::kDouble;
}
