#pragma once
// One step of z <- z^2 + c, the escape test, and the loops built from them, shared by the
// iteration and the probe in every precision so that all of them round exactly alike.
// Everything is evaluated in T and nothing wider.

#include <cstdint>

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

// The squared escape radius: a pixel whose squared modulus exceeds it has escaped.
inline constexpr int kBailout = 4;

// Strictly greater than the bailout; a NaN modulus compares false, so it never escapes.
template <typename T>
inline bool IsOutside(T zr, T zi, T bailout) {
  return SquaredModulus(zr, zi) > bailout;
}

// Tested iterations from count k while k < stop: the test comes before the step at each
// count, so a pixel found outside keeps that count and the z that failed. Returns whether
// the test found it outside.
template <typename T>
inline bool TestThenStep(T& zr, T& zi, int& k, int stop, T cr, T ci, T bailout) {
  for (; k < stop; ++k) {
    if (IsOutside(zr, zi, bailout)) return true;
    IterateOrbit(zr, zi, cr, ci);
  }
  return false;
}

// Iterations per untested run below the probe's bound.
inline constexpr int kBlockLength = 16;

// The untested runs of a live pixel at count k below bound: runs go on while the count is
// below bound - kBlockLength, so none carries the pixel to the bound or past it.
inline int UntestedRuns(int k, int bound) {
  const int64_t distance = static_cast<int64_t>(bound) - kBlockLength - k;
  return distance > 0 ? static_cast<int>((distance + kBlockLength - 1) / kBlockLength) : 0;
}

// Step's one tested iteration of a pixel at count k: false when the test finds it outside
// (nothing changes then); a count at the top of the int range cannot record one more
// iteration, so that pixel stays as it is.
template <typename T>
inline bool StepOnce(T& zr, T& zi, int32_t& k, T cr, T ci, T bailout) {
  if (IsOutside(zr, zi, bailout)) return false;
  if (k == INT32_MAX) return true;
  IterateOrbit(zr, zi, cr, ci);
  ++k;
  return true;
}
