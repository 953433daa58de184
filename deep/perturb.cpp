// The perturbed iteration of every pixel of a deep frame.

#include "deep/perturb.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "deep/perturb_pixel.h"
#include "engine/pixel_mapping.h"
#include "model/view.h"

namespace {

// Pixel offsets are exact from the column and row, in long double as the engine maps
// pixels, then rounded once to the delta type.
template <typename T>
std::vector<T> Offsets(long double span, int size, long double shift) {
  // One entry for each column or row of the whole frame, so a caller indexes by absolute column or
  // row even when it computes only some of the rows.
  std::vector<T> offsets(static_cast<size_t>(size));
  for (int k = 0; k < size; ++k) offsets[static_cast<size_t>(k)] = MapLine<T>(span, k, size, shift);
  return offsets;
}

}  // namespace

using namespace deep_pixel;

// Carries a stored pixel on from where it stopped: z, m and n are copied into a working state, the
// loop runs until a pass reports it done, and the state is written back to the caller's pixel. The
// derivative is switched off, so the unit passed is a plain 1 and only z and the sign of the count
// leave here.
template <typename T>
PerturbedValue<T> AdvancePerturbed(const T* orbit, int last, const SkipTable<T>* skips, T cr, T ci,
                                   PerturbedPixel<T>& pixel, int limit) {
  PixelState<T> state;
  state.zr = pixel.zr;
  state.zi = pixel.zi;
  state.m = pixel.m;
  state.n = pixel.n;
  PixelResult<T> result;
  while (!AdvancePixel<T, false>(orbit, last, skips, cr, ci, limit, T(1), state, result)) {
  }
  // Written back whether or not the count is negative, so a later call on the same pixel starts
  // from this state and not from the beginning.
  pixel = PerturbedPixel<T>{state.zr, state.zi, state.m, static_cast<int>(state.n)};
  return {result.zr, result.zi, result.count >= 0};
}

// Rounds each part of the reference to T once and interleaves them: entry m has its real part at
// 2m and its imaginary part at 2m + 1, so m = 3 fills z[6] and z[7]. The index is widened before
// it is doubled, which keeps a long orbit from overflowing int.
template <typename T>
DeltaOrbit<T>::DeltaOrbit(const ReferenceOrbit& orbit) : length(orbit.Length()), bits(orbit.bits) {
  z.resize(2 * static_cast<size_t>(length));
  for (int m = 0; m < length; ++m) {
    z[2 * static_cast<size_t>(m)] = static_cast<T>(orbit.re[static_cast<size_t>(m)]);
    z[2 * static_cast<size_t>(m) + 1] = static_cast<T>(orbit.im[static_cast<size_t>(m)]);
  }
}

// The view is centred on 0, so offsets are measured from the reference point. No shift is assigned
// here; a caller that needs one sets it on the returned frame.
DeepFrame FrameAtScale(int width, int height, long double scale, int iterations) {
  const Position view = ViewAt(0, 0, scale, width, height);
  DeepFrame frame;
  frame.width = width;
  frame.height = height;
  frame.spanRe = view.spanRe;
  frame.spanIm = view.spanIm;
  frame.iterations = iterations;
  return frame;
}

long double LargestOffset(const DeepFrame& frame) {
  // Column 0 and row 0 lie farthest from the centre (size / 2 pixels away).
  const long double re = MapLine<long double>(frame.spanRe, 0, frame.width, 0.0L);
  const long double im = MapLine<long double>(frame.spanIm, 0, frame.height, 0.0L);
  // The shift is added by size, not sign, because it may point towards either edge: a half span of
  // 3 with a shift of -1 reaches 4 on one side. The result therefore bounds every corner.
  return std::hypot(std::fabs(re) + std::fabs(frame.shiftRe), std::fabs(im) + std::fabs(frame.shiftIm));
}

long double ColumnOffset(const DeepFrame& frame, int column) {
  return MapLine<long double>(frame.spanRe, column, frame.width, frame.shiftRe);
}

long double RowOffset(const DeepFrame& frame, int row) {
  return MapLine<long double>(frame.spanIm, row, frame.height, frame.shiftIm);
}

// The largest power of two not above the smaller pixel spacing: a spacing of 0.003 gives 2^-9,
// about 0.00195. Being a power of two, it scales a derivative without rounding it, short of
// overflow or underflow.
long double DerivativeUnit(const DeepFrame& frame) {
  const long double spacing = std::min(std::fabs(frame.spanRe) / static_cast<long double>(frame.width),
                                       std::fabs(frame.spanIm) / static_cast<long double>(frame.height));
  // A zero, subnormal, infinite or NaN spacing falls back to 1, since the unit is later a divisor.
  if (!std::isnormal(spacing)) return 1;
  return std::ldexp(1.0L, std::ilogb(spacing));
}

// The derivative comes in already multiplied by unit, so the final factor turns the quotient back
// into a true distance. For |z| below 1 the logarithm, and with it the result, is negative.
long double DistanceEstimate(long double zr, long double zi, long double dr, long double di, long double unit) {
  const long double w = std::hypot(zr, zi);
  const long double d = std::hypot(dr, di);
  // Written as a negated test so that a NaN derivative takes this way out along with a zero one.
  if (!(d > 0)) return INFINITY;
  return 2 * w * std::log(w) / d * unit;
}

namespace {

// CertaintyError with modulus standing for |c|.
long double ErrorAt(long double maxSquared, long double unitRoundoff, long double modulus, long referenceBits,
                    long double unit) {
  // Two errors add up: the rounding of c, in proportion to its modulus, and the reference's own,
  // 2^(3 - bits), so 2^-197 at 200 bits. Dividing by unit cancels the unit carried in maxSquared's
  // derivative. The clamp keeps the exponent within int.
  const long double error =
      (unitRoundoff * modulus + std::ldexp(1.0L, static_cast<int>(std::max(-30000L, 3 - referenceBits)))) / unit;
  return std::sqrt(maxSquared) * error;
}

}  // namespace

// Beyond the measured range the roundoff grows with the square root of the count. The factor 2^-7
// makes the growth 1 at 16384 steps, so a count of 65536 in that range doubles the roundoff (256 /
// 128).
long double RoundoffAtCount(long double unitRoundoff, long long count) {
  if (count <= kMeasuredSteps) return unitRoundoff;
  return unitRoundoff * (std::sqrt(static_cast<long double>(count)) * 0x1p-7L);
}

// The same figure that CountIsCertain compares in its exact test, so a change to the scaling in
// one belongs in the other.
long double CertaintyError(long double maxSquared, long double unitRoundoff, long long count, long double cr,
                           long double ci, long referenceBits, long double unit) {
  return ErrorAt(maxSquared, RoundoffAtCount(unitRoundoff, count), std::hypot(cr, ci), referenceBits, unit);
}

bool CountIsCertain(long double maxSquared, long double unitRoundoff, long long count, long double cr,
                    long double ci, long referenceBits, long double unit) {
  unitRoundoff = RoundoffAtCount(unitRoundoff, count);
  // hypot, within an ulp, is at most this bound of |c| (|cr| + |ci| with room for roundings),
  // and every step of the error rounds monotonically, so an error below the bound with it
  // is below with hypot: most pixels are settled without hypot's cost.
  const long double above = (std::fabs(cr) + std::fabs(ci)) * (1 + 0x1p-60L);
  // Passing here is enough, but failing decides nothing: for c = 3 + 4i the bound is about 7 where
  // the modulus is 5, so such a pixel still gets the exact test.
  if (ErrorAt(maxSquared, unitRoundoff, above, referenceBits, unit) < kCertainBound) return true;
  // False for an infinite or undefined derivative.
  return ErrorAt(maxSquared, unitRoundoff, std::hypot(cr, ci), referenceBits, unit) < kCertainBound;
}

namespace {

template <typename T, bool kDerivative>
void PerturbRowsWith(const DeltaOrbit<T>& orbit, const SkipTable<T>* skips, const DeepFrame& frame,
                     int rowBegin, int rowEnd, const DeepPixels<T>& out, const RowProgress& progress) {
  const std::vector<T> cRe = Offsets<T>(frame.spanRe, frame.width, frame.shiftRe);
  const std::vector<T> cIm = Offsets<T>(frame.spanIm, frame.height, frame.shiftIm);
  const int width = frame.width;
  const int last = orbit.length - 1;
  const long long limit = frame.iterations;
  const long double unit = DerivativeUnit(frame);
  std::atomic<int> rowsDone{0};
  // Rows differ wildly in cost, so they are handed out one at a time.
#pragma omp parallel
  {
    // Only thread 0 calls progress inside the region, so calls never overlap. The callback must
    // not throw, as an exception may not leave an OpenMP region.
    const bool reporter = omp_get_thread_num() == 0 && static_cast<bool>(progress);
#pragma omp for schedule(dynamic, 1)
    for (int r = rowBegin; r < rowEnd; ++r) {
      // Output is indexed from rowBegin, while offsets are indexed from the frame's top: with
      // rowBegin 10 and width 100, row 12 starts at 200.
      const size_t base = static_cast<size_t>(r - rowBegin) * static_cast<size_t>(width);
      const T ci = cIm[static_cast<size_t>(r)];
      for (int k = 0; k < width; ++k) {
        const PixelResult<T> pixel = PerturbPixel<T, kDerivative>(orbit.data(), last, skips,
                                                                  cRe[static_cast<size_t>(k)], ci, limit,
                                                                  static_cast<T>(unit));
        out.counts[base + k] = pixel.count;
        out.zRe[base + k] = pixel.zr;
        out.zIm[base + k] = pixel.zi;
        if (kDerivative) {
          out.dRe[base + k] = pixel.dr;
          out.dIm[base + k] = pixel.di;
          // The test takes the long double offsets, not the ones rounded to T.
          out.certain[base + k] =
              CountIsCertain(pixel.maxSquared, kCertaintyRoundoff<T>, StepsTaken(pixel.count, limit),
                             ColumnOffset(frame, k), RowOffset(frame, r), orbit.bits, unit);
        }
      }
      // Relaxed order is enough because the counter is only a tally; the loop's closing barrier is
      // what makes the pixels visible to the caller.
      const int done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
      if (reporter) progress(done);
    }
  }
  // Thread 0 may finish its last row before the others do, so the full total is reported once more
  // here, after all threads have joined. An empty range reports 0.
  if (progress) progress(rowsDone.load());
}

}  // namespace

template <typename T>
void PerturbRows(const DeltaOrbit<T>& orbit, const SkipTable<T>* skips, const DeepFrame& frame,
                 int rowBegin, int rowEnd, const DeepPixels<T>& out, const RowProgress& progress) {
  // The certain pointer alone picks the variant; when it is set, dRe and dIm are written too and
  // must have room for as many pixels.
  if (out.certain != nullptr) {
    PerturbRowsWith<T, true>(orbit, skips, frame, rowBegin, rowEnd, out, progress);
  } else {
    PerturbRowsWith<T, false>(orbit, skips, frame, rowBegin, rowEnd, out, progress);
  }
}

template <typename T>
void PerturbRows(const DeltaOrbit<T>& orbit, const SkipTable<T>* skips, const DeepFrame& frame,
                 int rowBegin, int rowEnd, int32_t* counts, T* zRe, T* zIm,
                 const RowProgress& progress) {
  DeepPixels<T> out;
  out.counts = counts;
  out.zRe = zRe;
  out.zIm = zIm;
  PerturbRowsWith<T, false>(orbit, skips, frame, rowBegin, rowEnd, out, progress);
}

template <typename T>
DeepPixel<T> PerturbPixelAt(const DeltaOrbit<T>& orbit, const SkipTable<T>* skips, const DeepFrame& frame,
                            int column, int row) {
  return PerturbPixelAt(orbit, skips, ColumnOffset(frame, column), RowOffset(frame, row), frame.iterations,
                        DerivativeUnit(frame));
}

// Always runs with the derivative, since the certainty test needs maxSquared. The iteration sees
// the offset rounded to T, the test the unrounded one.
template <typename T>
DeepPixel<T> PerturbPixelAt(const DeltaOrbit<T>& orbit, const SkipTable<T>* skips, long double cr, long double ci,
                            int limit, long double unit) {
  const PixelResult<T> pixel = PerturbPixel<T, true>(orbit.data(), orbit.length - 1, skips, static_cast<T>(cr),
                                                     static_cast<T>(ci), limit, static_cast<T>(unit));
  return {pixel.count, pixel.zr, pixel.zi, pixel.dr, pixel.di, pixel.maxSquared,
          CountIsCertain(pixel.maxSquared, kCertaintyRoundoff<T>, StepsTaken(pixel.count, limit), cr, ci,
                         orbit.bits, unit)};
}

// The template bodies live in this source file, so other files can link only the types
// instantiated here; another T needs its own line for each function and overload it uses.
template PerturbedValue<double> AdvancePerturbed(const double*, int, const SkipTable<double>*, double, double,
                                                 PerturbedPixel<double>&, int);
template PerturbedValue<long double> AdvancePerturbed(const long double*, int, const SkipTable<long double>*,
                                                      long double, long double, PerturbedPixel<long double>&,
                                                      int);
template struct DeltaOrbit<double>;
template struct DeltaOrbit<long double>;
template void PerturbRows(const DeltaOrbit<double>&, const SkipTable<double>*, const DeepFrame&,
                          int, int, int32_t*, double*, double*, const RowProgress&);
template void PerturbRows(const DeltaOrbit<long double>&, const SkipTable<long double>*,
                          const DeepFrame&, int, int, int32_t*, long double*, long double*,
                          const RowProgress&);
template void PerturbRows(const DeltaOrbit<double>&, const SkipTable<double>*, const DeepFrame&, int, int,
                          const DeepPixels<double>&, const RowProgress&);
template void PerturbRows(const DeltaOrbit<long double>&, const SkipTable<long double>*, const DeepFrame&, int,
                          int, const DeepPixels<long double>&, const RowProgress&);
template DeepPixel<double> PerturbPixelAt(const DeltaOrbit<double>&, const SkipTable<double>*, const DeepFrame&,
                                          int, int);
template DeepPixel<long double> PerturbPixelAt(const DeltaOrbit<long double>&, const SkipTable<long double>*,
                                               const DeepFrame&, int, int);
template DeepPixel<double> PerturbPixelAt(const DeltaOrbit<double>&, const SkipTable<double>*, long double,
                                          long double, int, long double);
template DeepPixel<long double> PerturbPixelAt(const DeltaOrbit<long double>&, const SkipTable<long double>*,
                                               long double, long double, int, long double);
