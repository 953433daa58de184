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
extern template struct DeltaOrbit<long double>;
