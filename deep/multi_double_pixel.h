#pragma once
// The scalar loop of one multi-double pixel, shared by the pixel-by-pixel code and by the
// double-double vector lanes, which hand it every pass that is more than a plain step.
// Internal to deep/.

#include <qd/dd_real.h>
#include <qd/qd_real.h>

#include <cstdint>

#include "deep/perturb_pixel.h"

namespace multi_pixel {

inline dd_real Twice(const dd_real& x) { return dd_real(2 * x.x[0], 2 * x.x[1]); }
inline qd_real Twice(const qd_real& x) { return qd_real(2 * x.x[0], 2 * x.x[1], 2 * x.x[2], 2 * x.x[3]); }

template <typename T>
struct MultiResult {
  int32_t count;
  T zr, zi;
  double dr, di, maxSquared;  // the derivative in units, as PixelResult has it
};

// A pixel on its way in the loop below.
template <typename T>
struct MultiState {
  T zr, zi, cr, ci;
  double dr, di, maxSquared;
  int m;
  long long n;
  int pixel;  // its index in the batch, -1 for a lane with none
};

// One pass of the perturbed loop of deep/perturb_pixel.h, without skips and with only the
// delta in T: the escape and rebase tests and the derivative, which sizes the error to a
// few digits, run in double on the leading parts, at a third of the cost of carrying them
// in T. True, with result set, when the pixel is done.
template <typename T>
inline bool AdvanceMulti(const T* orbit, int last, long long limit, double unit, MultiState<T>& s,
                         MultiResult<T>& result) {
  const T fr = orbit[2 * s.m] + s.zr;
  const T fi = orbit[2 * s.m + 1] + s.zi;
  const double wr = fr.x[0], wi = fi.x[0];
  if (s.n >= limit) {
    result = {-1, fr, fi, s.dr, s.di, s.maxSquared};
    return true;
  }
  const double fullSquared = wr * wr + wi * wi;
  if (fullSquared > 4) {
    result = {static_cast<int32_t>(s.n), fr, fi, s.dr, s.di, s.maxSquared};
    return true;
  }
  const double sr = s.zr.x[0], si = s.zi.x[0];
  if (s.m == last || deep_pixel::SmallerModulus(wr, wi, fullSquared, sr, si, sr * sr + si * si)) {
    s.zr = fr;
    s.zi = fi;
    s.m = 0;
  }
  // D' = 2 W D' + unit.
  const double dr = 2 * (wr * s.dr - wi * s.di) + unit;
  const double di = 2 * (wr * s.di + wi * s.dr);
  s.dr = dr;
  s.di = di;
  const double squared = dr * dr + di * di;
  if (squared > s.maxSquared || squared != squared) s.maxSquared = squared;  // NaN stays
  // z' = (2 Z + z) z + c
  const T tr = Twice(orbit[2 * s.m]) + s.zr;
  const T ti = Twice(orbit[2 * s.m + 1]) + s.zi;
  const T nr = (tr * s.zr - ti * s.zi) + s.cr;
  const T ni = (tr * s.zi + ti * s.zr) + s.ci;
  s.zr = nr;
  s.zi = ni;
  ++s.m;
  ++s.n;
  return false;
}

}  // namespace multi_pixel
