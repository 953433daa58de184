#pragma once
// One step of z <- z^2 + c and the escape test, shared by the iteration and the probe so
// that both round exactly alike. Everything is evaluated in T and nothing wider.

template <typename T>
inline void IterateOrbit(T& zr, T& zi, const T& cr, const T& ci) {
  const T newZi = zi * (zr + zr) + ci;
  zr = (zr * zr - zi * zi) + cr;
  zi = newZi;
}

// The escape test's squared modulus; the lane kernels repeat its operations in this order.
template <typename T>
inline T SquaredModulus(T zr, T zi) {
  return zi * zi + zr * zr;
}

// Strictly greater than the bailout; a NaN modulus compares false, so it never escapes.
template <typename T>
inline bool IsOutside(T zr, T zi, T bailout) {
  return SquaredModulus(zr, zi) > bailout;
}
