#pragma once
// The scalar loop of one perturbed pixel, shared by the pixel-by-pixel code, by the
// vector lanes, which hand it every lane that needs more than a plain step, and by the
// explorer's deep engine, whose frames advance most pixels by one step (inlined there, a
// call per step would cost as much as the step). Internal to deep/ and that engine.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "deep/skip_table.h"

namespace deep_pixel {

// |a| < |b| for complex a and b. Squared moduli are used while they keep their
// precision; tiny deltas, whose squares would underflow, are compared after scaling both
// by b's larger part.
template <typename T>
bool SmallerModulus(T ar, T ai, T aSquared, T br, T bi, T bSquared) {
  constexpr T kSquareFloor = std::numeric_limits<T>::min() / std::numeric_limits<T>::epsilon();
  if (bSquared >= kSquareFloor) return aSquared < bSquared;
  const T scale = std::max(std::fabs(br), std::fabs(bi));
  if (!(scale > 0)) return false;
  ar /= scale, ai /= scale, br /= scale, bi /= scale;
  return ar * ar + ai * ai < br * br + bi * bi;
}

template <typename T>
struct PixelResult {
  int32_t count;
  T zr, zi;
  T dr, di;         // the derivative at the count, in units (kDerivative only)
  T maxSquared;     // the largest |D'|^2 along the orbit (kDerivative only)
};

// The derivative through a skip, D' = A D' + B unit, and a bound for its largest modulus
// at the skip's steps: at most maxA |D'| + maxB unit.
template <typename T>
struct DerivativeState {
  T dr = 0, di = 0, maxSquared = 0;

  void Note(T squared) {
    // NaN stays and makes the pixel uncertain. One select, not two branches: the plain
    // step notes every value.
    maxSquared = (squared > maxSquared) | (squared != squared) ? squared : maxSquared;
  }
};

// Takes the longest skip from m that is valid for z and stays within the limit. The
// search starts at the longest level from m whose radius is above 0 (from m = 1, where
// every pixel starts again after a rebase, the longer blocks cross the reference's return
// near 0 and never apply).
template <typename T, bool kDerivative>
__attribute__((always_inline)) inline bool TakeSkip(const SkipTable<T>& skips, T& zr, T& zi, T cr, T ci, int& m, long long& n,
              long long limit, DerivativeState<T>& d, T unit) {
  const T size = std::fabs(zr) + std::fabs(zi);  // at least |z|
  // No skip from m has a larger radius than its first level's.
  if (!(size < skips.RadiusFrom(m))) return false;
  const unsigned offset = static_cast<unsigned>(m - 1);
  const typename SkipTable<T>::LevelArrays* levels = skips.Arrays();
  for (int level = skips.TopLevelFrom(m); level >= 1; --level) {
    const long long steps = 1LL << level;
    if (n + steps > limit) continue;
    const typename SkipTable<T>::LevelArrays& entries = levels[level];
    // Every level up to TopLevelFrom(m) has an entry at m.
    const size_t index = offset >> level;
    if (!(size < entries.radius[index])) continue;
    const SkipCoefficients<T>& skip = entries.coefficients[index];
    const T nr = (skip.ar * zr - skip.ai * zi) + (skip.br * cr - skip.bi * ci);
    const T ni = (skip.ar * zi + skip.ai * zr) + (skip.br * ci + skip.bi * cr);
    zr = nr;
    zi = ni;
    if (kDerivative) {
      const T bound = skip.maxA * (std::fabs(d.dr) + std::fabs(d.di)) + skip.maxB * unit;
      d.Note(bound * bound);
      const T dr = (skip.ar * d.dr - skip.ai * d.di) + skip.br * unit;
      const T di = (skip.ar * d.di + skip.ai * d.dr) + skip.bi * unit;
      d.dr = dr;
      d.di = di;
    }
    m += static_cast<int>(steps);
    n += steps;
    return true;
  }
  return false;
}

// A pixel between two passes of its loop.
template <typename T>
struct PixelState {
  T zr = 0, zi = 0;
  DerivativeState<T> d;
  int m = 0;
  long long n = 0;
};

// One pass of a pixel's loop: the escape and limit tests at W = Z(m) + z, a rebase, then a
// skip or one plain step. True, with result set, when the pixel is done. The vector lanes
// run exactly the plain step here for lanes that need nothing else.
template <typename T, bool kDerivative>
__attribute__((always_inline)) inline bool AdvancePixel(const T* orbit, int last, const SkipTable<T>* skips, T cr,
                                                        T ci, long long limit, T unit, PixelState<T>& s,
                                                        PixelResult<T>& result) {
  constexpr T kBailout = 4;
  const T fr = orbit[2 * s.m] + s.zr;
  const T fi = orbit[2 * s.m + 1] + s.zi;
  if (s.n >= limit) {
    result = {-1, fr, fi, s.d.dr, s.d.di, s.d.maxSquared};
    return true;
  }
  const T fullSquared = fr * fr + fi * fi;
  if (fullSquared > kBailout) {
    result = {static_cast<int32_t>(s.n), fr, fi, s.d.dr, s.d.di, s.d.maxSquared};
    return true;
  }
  if (s.m == last || SmallerModulus(fr, fi, fullSquared, s.zr, s.zi, s.zr * s.zr + s.zi * s.zi)) {
    s.zr = fr;
    s.zi = fi;
    s.m = 0;
  }
  if (skips != nullptr && s.m > 0 &&
      TakeSkip<T, kDerivative>(*skips, s.zr, s.zi, cr, ci, s.m, s.n, limit, s.d, unit)) {
    return false;
  }
  if (kDerivative) {
    // D' = 2 W D' + unit, W = Z(m) + z the value tested above.
    const T dr = 2 * (fr * s.d.dr - fi * s.d.di) + unit;
    const T di = 2 * (fr * s.d.di + fi * s.d.dr);
    s.d.dr = dr;
    s.d.di = di;
    s.d.Note(dr * dr + di * di);
  }
  // z' = (2 Z + z) z + c
  const T tr = 2 * orbit[2 * s.m] + s.zr;
  const T ti = 2 * orbit[2 * s.m + 1] + s.zi;
  const T nr = (tr * s.zr - ti * s.zi) + cr;
  const T ni = (tr * s.zi + ti * s.zr) + ci;
  s.zr = nr;
  s.zi = ni;
  ++s.m;
  ++s.n;
  return false;
}

template <typename T, bool kDerivative>
PixelResult<T> PerturbPixel(const T* orbit, int last, const SkipTable<T>* skips, T cr, T ci,
                            long long limit, T unit) {
  PixelState<T> s;
  PixelResult<T> result;
  while (!AdvancePixel<T, kDerivative>(orbit, last, skips, cr, ci, limit, unit, s, result)) {
  }
  return result;
}

}  // namespace deep_pixel
