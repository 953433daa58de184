// Certified deep pixels: the perturbed pass, and the rungs that take an uncertain count
// to more precision.

#include "deep/certify.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "deep/direct.h"
#include "deep/perturb_lanes.h"

namespace {

template <typename T>
constexpr bool kHasLongDoubleRung = std::is_same<T, double>::value;

// A recomputed pixel's count, value and derivative, now certain.
template <typename T, typename Pixel>
void KeepCertain(const DeepPixels<T>& out, size_t i, const Pixel& pixel) {
  out.counts[i] = pixel.count;
  out.zRe[i] = static_cast<T>(pixel.zr);
  out.zIm[i] = static_cast<T>(pixel.zi);
  out.dRe[i] = static_cast<T>(pixel.dr);
  out.dIm[i] = static_cast<T>(pixel.di);
  out.certain[i] = 1;
}

void NoteBits(RecomputeSummary& summary, long bits) {
  if (bits == 0) return;
  summary.minBits = summary.minBits == 0 ? bits : std::min(summary.minBits, bits);
  summary.maxBits = std::max(summary.maxBits, bits);
}

}  // namespace

void RecomputeSummary::Add(const RecomputeSummary& other) {
  pixels += other.pixels;
  longDouble += other.longDouble;
  multiPrecision += other.multiPrecision;
  NoteBits(*this, other.minBits);
  NoteBits(*this, other.maxBits);
}

template <typename T>
PixelLadder<T>::PixelLadder(const ReferenceOrbit& reference, long double largestOffset, long minBits)
    : reference_(reference), minBits_(minBits) {
  if (kHasLongDoubleRung<T>) {
    longOrbit_ = std::make_unique<DeltaOrbit<long double>>(reference);
    longSkips_ = std::make_unique<SkipTable<long double>>(longOrbit_->data(), longOrbit_->length, largestOffset);
  }
}

template <typename T>
DirectPixel PixelLadder<T>::Recompute(long double cr, long double ci, int limit, long double unit,
                                      long double maxSquared) {
  if (longOrbit_ != nullptr) {
    const DeepPixel<long double> pixel = PerturbPixelAt(*longOrbit_, longSkips_.get(), cr, ci, limit, unit);
    longDouble_.fetch_add(1, std::memory_order_relaxed);
    if (pixel.certain) {
      DirectPixel certain;
      certain.count = pixel.count;
      certain.zr = pixel.zr;
      certain.zi = pixel.zi;
      certain.dr = pixel.dr;
      certain.di = pixel.di;
      return certain;
    }
    maxSquared = pixel.maxSquared;
  }
  // The perturbed derivative, though not good enough for the count, is a first guess at
  // the bits the pixel needs; no orbit of n steps grows it beyond 4^n.
  double guess = 0.5 * static_cast<double>(std::log2(maxSquared)) - static_cast<double>(std::ilogb(unit));
  if (!std::isfinite(guess)) guess = -INFINITY;
  guess = std::min(guess, 2.0 * limit + 2);
  const DirectPixel pixel =
      IterateDirect(reference_.centerRe, reference_.centerIm, cr, ci, minBits_, guess, unit, limit);
  multiPrecision_.fetch_add(1, std::memory_order_relaxed);
  long seen = minBitsUsed_.load();
  while ((seen == 0 || pixel.bits < seen) && !minBitsUsed_.compare_exchange_weak(seen, pixel.bits)) {
  }
  seen = maxBitsUsed_.load();
  while (pixel.bits > seen && !maxBitsUsed_.compare_exchange_weak(seen, pixel.bits)) {
  }
  return pixel;
}

template <typename T>
RecomputeSummary PixelLadder<T>::Summary() const {
  RecomputeSummary summary;
  summary.longDouble = longDouble_.load();
  summary.multiPrecision = multiPrecision_.load();
  summary.minBits = minBitsUsed_.load();
  summary.maxBits = maxBitsUsed_.load();
  return summary;
}

template <typename T>
CertifiedPixels<T>::CertifiedPixels(const ReferenceOrbit& reference, const DeepFrame& frame, long minBits,
                                    bool certify)
    : frame_(frame),
      certify_(certify),
      orbit_(reference),
      skips_(orbit_.data(), orbit_.length, static_cast<T>(LargestOffset(frame))) {
  if (certify) ladder_ = std::make_unique<PixelLadder<T>>(reference, LargestOffset(frame), minBits);
}

template <typename T>
void CertifiedPixels<T>::Recompute(const DeepFrame& frame, int row, int column, size_t i, const DeepPixels<T>& out) {
  // Without a long double rung the guess is the derivative at the count.
  const long double maxSquared =
      static_cast<long double>(out.dRe[i]) * out.dRe[i] + static_cast<long double>(out.dIm[i]) * out.dIm[i];
  KeepCertain(out, i, ladder_->Recompute(ColumnOffset(frame, column), RowOffset(frame, row), frame.iterations,
                                         DerivativeUnit(frame), maxSquared));
}

template <typename T>
void CertifiedPixels<T>::Rows(const DeepFrame& frame, int rowBegin, int rowEnd, const DeepPixels<T>& out,
                              const RowProgress& progress) {
  pixels_ += static_cast<long long>(rowEnd - rowBegin) * frame.width;
  if (!certify_) {
    PerturbRows(orbit_, &skips_, frame, rowBegin, rowEnd, out.counts, out.zRe, out.zIm, progress);
    return;
  }
  const int width = frame.width;
  std::vector<double> cRe(static_cast<size_t>(width));
  std::vector<long double> cReExact(static_cast<size_t>(width));
  for (int k = 0; k < width; ++k) {
    cReExact[static_cast<size_t>(k)] = ColumnOffset(frame, k);
    cRe[static_cast<size_t>(k)] = static_cast<double>(cReExact[static_cast<size_t>(k)]);
  }
  std::atomic<int> rowsDone{0};
#pragma omp parallel
  {
    const bool reporter = omp_get_thread_num() == 0 && static_cast<bool>(progress);
    // Rows differ wildly in cost, so they are handed out one at a time; a row's uncertain
    // pixels, far costlier, are tasks that any thread with nothing else to do takes up.
#pragma omp for schedule(dynamic, 1)
    for (int r = rowBegin; r < rowEnd; ++r) {
      const size_t base = static_cast<size_t>(r - rowBegin) * static_cast<size_t>(width);
      if constexpr (std::is_same<T, double>::value) {
        if (lanes_) {
          DeepLaneRow row;
          row.orbit = orbit_.data();
          row.length = orbit_.length;
          row.bits = orbit_.bits;
          row.skips = &skips_;
          row.cRe = cRe.data();
          row.cReExact = cReExact.data();
          row.ciExact = RowOffset(frame, r);
          row.ci = static_cast<double>(row.ciExact);
          row.width = width;
          row.limit = frame.iterations;
          row.unit = static_cast<double>(DerivativeUnit(frame));
          row.counts = out.counts + base;
          row.zRe = out.zRe + base;
          row.zIm = out.zIm + base;
          row.dRe = out.dRe + base;
          row.dIm = out.dIm + base;
          row.certain = out.certain + base;
          PerturbRowLanes(row);
        }
      }
      for (int k = 0; k < width && !(kHasLongDoubleRung<T> && lanes_); ++k) {
        const DeepPixel<T> pixel = PerturbPixelAt(orbit_, &skips_, frame, k, r);
        const size_t i = base + static_cast<size_t>(k);
        out.counts[i] = pixel.count;
        out.zRe[i] = pixel.zr;
        out.zIm[i] = pixel.zi;
        out.dRe[i] = pixel.dr;
        out.dIm[i] = pixel.di;
        out.certain[i] = pixel.certain ? 1 : 0;
      }
#pragma omp taskgroup
      {
        for (int k = 0; k < width; ++k) {
          const size_t i = base + static_cast<size_t>(k);
          if (out.certain[i] != 0) continue;
#pragma omp task default(none) firstprivate(r, k, i) shared(out, frame)
          Recompute(frame, r, k, i, out);
        }
      }
      const int done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
      if (reporter) progress(done);
    }
  }
  if (progress) progress(rowsDone.load());
}

template <typename T>
RecomputeSummary CertifiedPixels<T>::Summary() const {
  RecomputeSummary summary;
  if (ladder_ != nullptr) summary = ladder_->Summary();
  summary.pixels = pixels_.load();
  return summary;
}

template <typename T>
size_t CertifiedOrbitBytes(int iterations) {
  // The orbit has at most iterations + 1 values and each table fewer entries than that.
  const size_t values = static_cast<size_t>(iterations) + 1;
  size_t bytes = values * (2 * sizeof(T) + sizeof(T) + sizeof(SkipCoefficients<T>));
  if (kHasLongDoubleRung<T>) {
    bytes += values * (2 * sizeof(long double) + sizeof(long double) + sizeof(SkipCoefficients<long double>));
  }
  return bytes;
}

template class PixelLadder<double>;
template class PixelLadder<long double>;
template class CertifiedPixels<double>;
template class CertifiedPixels<long double>;
template size_t CertifiedOrbitBytes<double>(int);
template size_t CertifiedOrbitBytes<long double>(int);
