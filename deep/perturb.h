#pragma once
// Deep pixels: each pixel's orbit as a small difference z from the reference orbit Z,
//   z(n+1) = 2 Z(m) z(n) + z(n)^2 + c,   c the pixel's offset from the centre,
// with the escape test on Z(m) + z(n) at every count, rebasing (z becomes Z(m) + z(n)
// and m restarts at 0 when |Z(m) + z(n)| < |z(n)| or the reference has ended), and,
// given a skip table, the longest valid linear skip wherever one applies.

#include <cstdint>
#include <functional>
#include <vector>

#include "deep/reference.h"
#include "deep/skip_table.h"

// The view of a deep frame: its size and spans, with the engine's pixel mapping (pixel
// column width / 2 and row height / 2 lie on the centre; rows grow downwards).
struct DeepFrame {
  int width = 0;
  int height = 0;
  long double spanRe = 0;
  long double spanIm = 0;
  int iterations = 0;  // counts run from 0 to this limit
  // Every pixel's offset moved by this much (a sample of a supersampled picture).
  long double shiftRe = 0;
  long double shiftIm = 0;
};

// The renderer's frame of a scale: spanIm = scale x 2.5 and spanRe = that x width / height.
DeepFrame FrameAtScale(int width, int height, long double scale, int iterations);

// The reference orbit in the delta type, interleaved real and imaginary parts.
template <typename T>
struct DeltaOrbit {
  std::vector<T> z;
  int length = 0;

  explicit DeltaOrbit(const ReferenceOrbit& orbit);
  const T* data() const { return z.data(); }
};

// The largest modulus of a pixel's offset in the frame (a bound for the skip table).
long double LargestOffset(const DeepFrame& frame);

// A pixel's place on its way: the delta z from the reference value Z(m), and its count n.
// A fresh pixel is all zeros.
template <typename T>
struct PerturbedPixel {
  T zr = 0, zi = 0;
  int m = 0;
  int n = 0;
};

// Where a pixel's advance stopped: its value Z(m) + z there and whether it escaped (at
// count n) or reached the limit.
template <typename T>
struct PerturbedValue {
  T re, im;
  bool escaped;
};

// Advances pixel (offset (cr, ci) from the reference) until it escapes or its count
// reaches limit. orbit is interleaved Z(0..last) and must reach limit or end in an
// escape. Resuming a pixel later continues exactly where it stopped, though the linear
// skips (when skips is given) never cross the limit, so the path to a count depends on
// the limits on the way.
template <typename T>
PerturbedValue<T> AdvancePerturbed(const T* orbit, int last, const SkipTable<T>* skips, T cr, T ci,
                                   PerturbedPixel<T>& pixel, int limit);

// Called on the calling thread with the number of rows finished so far.
using RowProgress = std::function<void(int rowsDone)>;

// Computes the rows [rowBegin, rowEnd) of frame, in parallel. For the pixel at row r and
// column k, i = (r - rowBegin) * width + k: counts[i] is its first escape count below the
// frame's limit or -1, and (zRe[i], zIm[i]) its value Z(m) + z at that count (at the
// limit when it did not escape). skips may be null: every step is then a perturbed one.
// The orbit must reach the frame's limit or escape before it.
template <typename T>
void PerturbRows(const DeltaOrbit<T>& orbit, const SkipTable<T>* skips, const DeepFrame& frame,
                 int rowBegin, int rowEnd, int32_t* counts, T* zRe, T* zIm,
                 const RowProgress& progress = {});

extern template struct DeltaOrbit<double>;
extern template PerturbedValue<double> AdvancePerturbed(const double*, int, const SkipTable<double>*, double,
                                                        double, PerturbedPixel<double>&, int);
extern template PerturbedValue<long double> AdvancePerturbed(const long double*, int,
                                                             const SkipTable<long double>*, long double,
                                                             long double, PerturbedPixel<long double>&, int);
extern template struct DeltaOrbit<long double>;
