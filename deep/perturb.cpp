// The perturbed iteration of every pixel of a deep frame.

#include "deep/perturb.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

// Pixel offsets are exact from the column and row: span * (k - size / 2) / size in long
// double, as the engine maps pixels, then rounded once to the delta type.
template <typename T>
std::vector<T> Offsets(long double span, int size, long double shift) {
  std::vector<T> offsets(static_cast<size_t>(size));
  for (int k = 0; k < size; ++k) {
    const long double offset = span * static_cast<long double>(k - size / 2) / static_cast<long double>(size);
    offsets[static_cast<size_t>(k)] = static_cast<T>(shift != 0 ? offset + shift : offset);
  }
  return offsets;
}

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

// Takes the longest skip from m that is valid for z and stays within the limit. The
// table's blocks start at 1 + k 2^j, so from m only levels up to the number of trailing
// zero bits of m - 1 apply.
template <typename T>
bool TakeSkip(const SkipTable<T>& skips, T& zr, T& zi, T cr, T ci, int& m, int& n, int limit) {
  const T size = std::fabs(zr) + std::fabs(zi);  // at least |z|
  if (!(size < skips.MaxRadius())) return false;
  const unsigned offset = static_cast<unsigned>(m - 1);
  int level = offset == 0 ? skips.LevelCount() : std::min(skips.LevelCount(), __builtin_ctz(offset));
  for (; level >= 1; --level) {
    const int steps = 1 << level;
    if (steps > limit - n) continue;
    const SkipLevel<T>& entries = skips.Level(level);
    const size_t index = offset >> level;
    if (index >= entries.size() || !(size < entries.radius[index])) continue;
    const SkipCoefficients<T>& skip = entries.coefficients[index];
    const T nr = (skip.ar * zr - skip.ai * zi) + (skip.br * cr - skip.bi * ci);
    const T ni = (skip.ar * zi + skip.ai * zr) + (skip.br * ci + skip.bi * cr);
    zr = nr;
    zi = ni;
    m += steps;
    n += steps;
    return true;
  }
  return false;
}

}  // namespace

template <typename T>
PerturbedValue<T> AdvancePerturbed(const T* orbit, int last, const SkipTable<T>* skips, T cr, T ci,
                                   PerturbedPixel<T>& pixel, int limit) {
  constexpr T kBailout = 4;
  T zr = pixel.zr, zi = pixel.zi;
  int m = pixel.m, n = pixel.n;
  for (;;) {
    const T fr = orbit[2 * m] + zr;
    const T fi = orbit[2 * m + 1] + zi;
    const T fullSquared = fr * fr + fi * fi;
    const bool escaped = n < limit && fullSquared > kBailout;
    if (n >= limit || escaped) {
      pixel = PerturbedPixel<T>{zr, zi, m, n};
      return {fr, fi, escaped};
    }
    if (m == last || SmallerModulus(fr, fi, fullSquared, zr, zi, zr * zr + zi * zi)) {
      zr = fr;
      zi = fi;
      m = 0;
    }
    if (skips != nullptr && m > 0 && TakeSkip(*skips, zr, zi, cr, ci, m, n, limit)) continue;
    // z' = (2 Z + z) z + c
    const T tr = 2 * orbit[2 * m] + zr;
    const T ti = 2 * orbit[2 * m + 1] + zi;
    const T nr = (tr * zr - ti * zi) + cr;
    const T ni = (tr * zi + ti * zr) + ci;
    zr = nr;
    zi = ni;
    ++m;
    ++n;
  }
}

template <typename T>
DeltaOrbit<T>::DeltaOrbit(const ReferenceOrbit& orbit) : length(orbit.Length()) {
  z.resize(2 * static_cast<size_t>(length));
  for (int m = 0; m < length; ++m) {
    z[2 * static_cast<size_t>(m)] = static_cast<T>(orbit.re[static_cast<size_t>(m)]);
    z[2 * static_cast<size_t>(m) + 1] = static_cast<T>(orbit.im[static_cast<size_t>(m)]);
  }
}

DeepFrame FrameAtScale(int width, int height, long double scale, int iterations) {
  DeepFrame frame;
  frame.width = width;
  frame.height = height;
  frame.spanIm = scale * 2.5L;
  frame.spanRe = frame.spanIm * width / height;
  frame.iterations = iterations;
  return frame;
}

long double LargestOffset(const DeepFrame& frame) {
  // Column 0 and row 0 lie farthest from the centre (size / 2 pixels away).
  const long double re = frame.spanRe * static_cast<long double>(frame.width / 2) / frame.width;
  const long double im =
      frame.spanIm * static_cast<long double>(frame.height / 2) / frame.height;
  return std::hypot(std::fabs(re) + std::fabs(frame.shiftRe), std::fabs(im) + std::fabs(frame.shiftIm));
}

template <typename T>
void PerturbRows(const DeltaOrbit<T>& orbit, const SkipTable<T>* skips, const DeepFrame& frame,
                 int rowBegin, int rowEnd, int32_t* counts, T* zRe, T* zIm,
                 const RowProgress& progress) {
  const std::vector<T> cRe = Offsets<T>(frame.spanRe, frame.width, frame.shiftRe);
  const std::vector<T> cIm = Offsets<T>(frame.spanIm, frame.height, frame.shiftIm);
  const int width = frame.width;
  const int last = orbit.length - 1;
  const int limit = frame.iterations;
  std::atomic<int> rowsDone{0};
  // Rows differ wildly in cost, so they are handed out one at a time.
#pragma omp parallel
  {
    const bool reporter = omp_get_thread_num() == 0 && static_cast<bool>(progress);
#pragma omp for schedule(dynamic, 1)
    for (int r = rowBegin; r < rowEnd; ++r) {
      const size_t base = static_cast<size_t>(r - rowBegin) * static_cast<size_t>(width);
      const T ci = cIm[static_cast<size_t>(r)];
      for (int k = 0; k < width; ++k) {
        PerturbedPixel<T> pixel;
        const PerturbedValue<T> value =
            AdvancePerturbed(orbit.data(), last, skips, cRe[static_cast<size_t>(k)], ci, pixel, limit);
        counts[base + k] = value.escaped ? pixel.n : -1;
        zRe[base + k] = value.re;
        zIm[base + k] = value.im;
      }
      const int done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
      if (reporter) progress(done);
    }
  }
  if (progress) progress(rowsDone.load());
}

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
