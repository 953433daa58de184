#pragma once
// One step of z <- z^2 + c, the escape test, and the loops built from them, shared by the
// iteration and the probe in every precision so that all of them round exactly alike.
// Everything is evaluated in T and nothing wider.

#include <cstdint>
#include <cstring>
#include <limits>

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

// Exact periodicity. The step is a fixed function of z's bits (c held), so an orbit whose z
// comes back bit for bit to the z it had some counts before repeats from there on with that
// period: it never escapes, and its z at any later count is the z a whole number of periods
// earlier. A z is kept at the end of bursts 1, 3, 7, 15, ... of steps (Brent's scheme), so
// the distance to the kept z grows until it covers any period, and each burst's end is
// compared with it.

// Whether a and b have the same bits (the 80-bit long double's padding aside).
template <typename T>
inline bool IdenticalBits(T a, T b) {
  constexpr size_t bytes = std::numeric_limits<T>::digits == 64 ? 10 : sizeof(T);
  return std::memcmp(&a, &b, bytes) == 0;
}

// When the kept z is due again: at the end of bursts 1, 3, 7, 15, ...
class KeepSchedule {
 public:
  bool KeepNow() {
    if (++bursts_ != next_) return false;
    next_ = 2 * next_ + 1;
    return true;
  }

 private:
  int64_t bursts_ = 0;
  int64_t next_ = 1;
};

// A pixel at count k whose z is the z it had at the earlier count kept: the count at or
// below target that k reaches by whole periods of k - kept, where its z is the same.
inline int SkipPeriods(int k, int kept, int target) {
  const int64_t period = static_cast<int64_t>(k) - kept;
  if (period <= 0 || k >= target) return k;
  return static_cast<int>(k + (static_cast<int64_t>(target) - k) / period * period);
}

// TestThenStep to stop, finishing an orbit that repeats at once: it is carried by whole
// periods to within one period of stop, then tested on, never outside, to stop. The bursts
// between comparisons keep the single-orbit loop as it is.
template <typename T>
inline bool TestThenStepPeriodic(T& zr, T& zi, int& k, int stop, T cr, T ci, T bailout) {
  constexpr int kBurst = 32;
  T keptR = zr, keptI = zi;
  int keptK = k;
  KeepSchedule schedule;
  while (k < stop) {
    const int end = stop - k > kBurst ? k + kBurst : stop;
    if (TestThenStep(zr, zi, k, end, cr, ci, bailout)) return true;
    if (IdenticalBits(zr, keptR) && IdenticalBits(zi, keptI)) {
      k = SkipPeriods(k, keptK, stop);
      return TestThenStep(zr, zi, k, stop, cr, ci, bailout);
    }
    if (schedule.KeepNow()) {
      keptR = zr;
      keptI = zi;
      keptK = k;
    }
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
