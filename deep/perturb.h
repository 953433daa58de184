#pragma once
// Deep pixels: each pixel's orbit as a small difference z from the reference orbit Z,
//   z(n+1) = 2 Z(m) z(n) + z(n)^2 + c,   c the pixel's offset from the centre,
// with the escape test on Z(m) + z(n) at every count, rebasing (z becomes Z(m) + z(n)
// and m restarts at 0 when |Z(m) + z(n)| < |z(n)| or the reference has ended), and,
// given a skip table, the longest valid linear skip wherever one applies.

#include <cstdint>
#include <functional>
#include <limits>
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

// The frame of a scale, with the spans of ViewAt (model/view.h).
DeepFrame FrameAtScale(int width, int height, long double scale, int iterations);

// The reference orbit in the delta type, interleaved real and imaginary parts, and the
// bits it was computed with.
template <typename T>
struct DeltaOrbit {
  std::vector<T> z;
  int length = 0;
  long bits = 0;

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

// The offset c of column k (or row k) from the centre, exact in long double: the engine's
// MapLine (engine/pixel_mapping.h) about 0.
long double ColumnOffset(const DeepFrame& frame, int column);
long double RowOffset(const DeepFrame& frame, int row);

// Derivatives are kept in units of this power of two near the pixel spacing: D' = D x unit,
// so that they stay within double's range on every view that double deltas serve.
long double DerivativeUnit(const DeepFrame& frame);

// The distance from an escaped pixel to the set that its value W and derivative D' (in
// units of unit, as DeepPixels holds it) give: 2 |W| ln|W| / |D|, in the plane's units.
// The true distance lies between about a quarter of it and all of it. Infinite for a
// zero derivative; meaningless for a pixel that did not escape.
long double DistanceEstimate(long double zr, long double zi, long double dr, long double di, long double unit);

// A count is certain when the error on the pixel's c, carried by the orbit's sensitivity,
// stays below this: max|dW/dc| x (u |dc| + 2^(3 - reference bits)) < kCertainBound, with u
// the delta type's certainty roundoff (kCertaintyRoundoff) and the second term the
// reference's own rounding, which the pixel's orbit amplifies alike (measured with
// quad-double and a direct MPFR iteration at two precisions; see the stress test).
constexpr long double kCertainBound = 1e-5L;

// The certainty roundoffs below were measured on orbits of up to this many steps.
constexpr long long kMeasuredSteps = 16384;

// The u a count of count steps (its escape count, or the limit it stayed alive to) is
// judged with: unitRoundoff up to kMeasuredSteps, then unitRoundoff x sqrt(count) / 2^7.
// Its roundings add up as a random walk: the nearest wrong counts' estimates at the plain
// roundoff times sqrt(steps) stayed at 1.4e-4 to 1.6e-4 on views of 12,000 to 192,000
// steps, so a fixed u would let the margin thin as orbits lengthen.
long double RoundoffAtCount(long double unitRoundoff, long long count);
// The steps a pixel's roundings come from: its escape count, or the limit it stayed alive to.
inline long long StepsTaken(long long count, long long limit) { return count < 0 ? limit : count; }

// What certification compares with the bound for a pixel at offset (cr, ci) whose
// derivative, in units of unit, had the largest squared modulus maxSquared (infinite or
// NaN for a derivative that overflowed) over count steps (RoundoffAtCount).
long double CertaintyError(long double maxSquared, long double unitRoundoff, long long count, long double cr,
                           long double ci, long referenceBits, long double unit);
// CertaintyError(...) < kCertainBound.
bool CountIsCertain(long double maxSquared, long double unitRoundoff, long long count, long double cr,
                    long double ci, long referenceBits, long double unit);
// The unit roundoff of a delta type.
template <typename T>
constexpr long double kUnitRoundoff = static_cast<long double>(std::numeric_limits<T>::epsilon()) / 2;
// The u of a delta type's certainty: 2^7 times its unit roundoff. Each step rounds z,
// which the rest of the orbit amplifies as it does the offset's own rounding, so the
// roundings add up as a random walk (some 110 of them over 12,500 steps). With their
// plain roundoff both delta types called counts certain that were one off, on a random
// view at 5e-101 (about 12,500 steps): long double (which holds dc exactly) at errors
// from 1.5e-6 to 8e-6, double (which rounds dc once) at 1.5e-6 to 8e-6 as well, 7 times
// below the bound at the nearest. 2^7 puts every one of them 18 times above it, and the
// nearest on 42 other random views (one of 192,000 steps) 4 times.
template <typename T>
constexpr long double kCertaintyRoundoff = kUnitRoundoff<T> * 128;

// Where PerturbRows puts a pixel's results, each array indexed as counts is (see there).
// dRe, dIm and certain go together: all null (no derivative is followed: faster) or all
// given.
template <typename T>
struct DeepPixels {
  int32_t* counts = nullptr;
  T* zRe = nullptr;  // Z(m) + z at the count
  T* zIm = nullptr;
  T* dRe = nullptr;  // dW/dc at the count, in units of DerivativeUnit (D' = D x unit)
  T* dIm = nullptr;
  uint8_t* certain = nullptr;  // 1 when the count is certain (CountIsCertain), else 0
};

// Called on the calling thread with the number of rows finished so far.
using RowProgress = std::function<void(int rowsDone)>;

// Computes the rows [rowBegin, rowEnd) of frame, in parallel. For the pixel at row r and
// column k, i = (r - rowBegin) * width + k: counts[i] is its first escape count below the
// frame's limit or -1, and (zRe[i], zIm[i]) its value Z(m) + z at that count (at the
// limit when it did not escape). skips may be null: every step is then a perturbed one.
// The orbit must reach the frame's limit or escape before it.
template <typename T>
void PerturbRows(const DeltaOrbit<T>& orbit, const SkipTable<T>* skips, const DeepFrame& frame,
                 int rowBegin, int rowEnd, const DeepPixels<T>& out, const RowProgress& progress = {});

// The same without derivatives, into plain arrays.
template <typename T>
void PerturbRows(const DeltaOrbit<T>& orbit, const SkipTable<T>* skips, const DeepFrame& frame,
                 int rowBegin, int rowEnd, int32_t* counts, T* zRe, T* zIm,
                 const RowProgress& progress = {});

// One pixel, on the calling thread, with its derivative and certainty.
template <typename T>
struct DeepPixel {
  int32_t count;
  T zr, zi, dr, di;
  T maxSquared;  // the largest |D'|^2 along the orbit
  bool certain;
};
template <typename T>
DeepPixel<T> PerturbPixelAt(const DeltaOrbit<T>& orbit, const SkipTable<T>* skips, const DeepFrame& frame,
                            int column, int row);
// The same for the pixel at offset (cr, ci) (exact, rounded once to T), to limit, its
// derivative in units of unit.
template <typename T>
DeepPixel<T> PerturbPixelAt(const DeltaOrbit<T>& orbit, const SkipTable<T>* skips, long double cr, long double ci,
                            int limit, long double unit);

extern template struct DeltaOrbit<double>;
extern template PerturbedValue<double> AdvancePerturbed(const double*, int, const SkipTable<double>*, double,
                                                        double, PerturbedPixel<double>&, int);
extern template PerturbedValue<long double> AdvancePerturbed(const long double*, int,
                                                             const SkipTable<long double>*, long double,
                                                             long double, PerturbedPixel<long double>&, int);
extern template struct DeltaOrbit<long double>;
