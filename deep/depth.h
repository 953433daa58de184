#pragma once
// How deep a view is: the bits its reference orbit needs and the hardware type that
// holds its pixels' small differences from that orbit.

#include <string>

// Bits beyond the pixel spacing that the reference keeps, so that its rounding stays far
// below a pixel however long the orbit.
constexpr long kGuardBits = 64;
// Below this pixel spacing double's exponent runs out for the deltas and the linear
// skips' radii; x87 long double reaches about 1e-4900.
constexpr long double kDoubleSpacingLimit = 1e-290L;

enum class DeltaType { kDouble, kLongDouble };

// The precision of a reference orbit for pixels of the given spacing (positive) about a
// centre whose larger coordinate has magnitude centreMagnitude: about
// -log2(spacing) + log2(centreMagnitude) + kGuardBits.
long ReferenceBits(long double spacing, long double centreMagnitude);

// A reference orbit computed at p bits carries a rounding of about 2^-p at every step,
// and the orbit amplifies each by up to max|dZ/dC| (the sum of those amplifications is
// dZ/dC itself). The orbit is trusted when p >= log2 max|dZ/dC| + this guard: the
// accumulated error stays below 2^-64, far below any escape the pixels could tell.
constexpr long kSensitivityGuardBits = 64;

// The bits a reference (or a directly iterated pixel) needs when the largest modulus of
// its derivative dZ/dC along the orbit is 2^log2MaxDerivative.
long BitsForSensitivity(double log2MaxDerivative);

// double while the spacing allows, long double below.
DeltaType DeltaTypeFor(long double spacing);
