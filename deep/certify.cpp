// Certified deep pixels: the perturbed pass, and the rungs that take an uncertain count
// to more precision.

#include "deep/certify.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "deep/direct.h"
#include "deep/perturb_lanes.h"
#include "deep/perturb_pixel.h"

namespace {

// Computes rows of pixels by perturbation, then takes each count flagged uncertain up a ladder of
// precisions until it can be kept. A double frame tries long double deltas and then direct MPFR; a
// long double frame goes straight to MPFR. Rows drives this with an OpenMP loop over rows and a
// task per uncertain pixel, which calls Recompute. The tasks share the orbits and skip tables,
// which they only read, and atomic tallies that Summary collects.
template <typename T>
constexpr bool kHasLongDoubleRung = std::is_same<T, double>::value;

// A row's uncertain pixels go up the ladder this many at a time: the multi-double rungs
// run them in vector lanes, which the few that reach quad-double (about one in twenty on
// a random view) fill only in long runs: on one, runs of 128 kept its quad-double lanes
// 62% busy, runs of 512 (whole rows there) 81%. A task of this size still balances well.
constexpr size_t kRunLength = 512;

DirectPixel Certain(const DeepPixel<long double>& pixel) {
  DirectPixel certain;
  certain.count = pixel.count;
  certain.zr = pixel.zr;
  certain.zi = pixel.zi;
  certain.dr = pixel.dr;
  certain.di = pixel.di;
  return certain;
}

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

// The lanes lose to the plain code once this share of a frame's passes are skips. Measured
// on 1920x1080 frames at 1e-100 (first pass, processor time): the README's view, 58% of
// its passes skips, took 1.55 times the plain code's time in lanes; a random view, 1.3%
// skips, two thirds of it.
constexpr double kLanesLoseAtSkipShare = 0.25;
// The sample: a grid of this many pixels a side, each followed for at most this many passes.
constexpr int kShareGrid = 12;
constexpr int kSharePasses = 2000;

// The share of the passes of a sample of frame's pixels that are skips.
double SkipShare(const DeltaOrbit<double>& orbit, const SkipTable<double>& skips, const DeepFrame& frame) {
  long long passes = 0, skipped = 0;
  const double unit = static_cast<double>(DerivativeUnit(frame));
  for (int gr = 0; gr < kShareGrid; ++gr) {
    for (int gc = 0; gc < kShareGrid; ++gc) {
      const int row = (2 * gr + 1) * frame.height / (2 * kShareGrid);
      const int column = (2 * gc + 1) * frame.width / (2 * kShareGrid);
      const double cr = static_cast<double>(ColumnOffset(frame, column));
      const double ci = static_cast<double>(RowOffset(frame, row));
      deep_pixel::PixelState<double> state;
      deep_pixel::PixelResult<double> result;
      for (int pass = 0; pass < kSharePasses; ++pass) {
        const long long before = state.n;
        if (deep_pixel::AdvancePixel<double, true>(orbit.data(), orbit.length - 1, &skips, cr, ci,
                                                   frame.iterations, unit, state, result)) {
          break;
        }
        ++passes;
        if (state.n - before > 1) ++skipped;
      }
    }
  }
  return passes == 0 ? 0 : static_cast<double>(skipped) / static_cast<double>(passes);
}

// A ladder whose orbits are already being computed.
template <typename T>
std::unique_ptr<PixelLadder<T>> StartedLadder(const ReferenceOrbit& reference, long double largestOffset,
                                              long minBits) {
  auto ladder = std::make_unique<PixelLadder<T>>(reference, largestOffset, minBits);
  ladder->Prepare();
  return ladder;
}

// Zero means that no precision was recorded, so it neither lowers the minimum nor counts as a
// value. From an empty summary, 400 gives 400 to 400, and a later 350 gives 350 to 400.
void NoteBits(RecomputeSummary& summary, long bits) {
  if (bits == 0) return;
  summary.minBits = summary.minBits == 0 ? bits : std::min(summary.minBits, bits);
  summary.maxBits = std::max(summary.maxBits, bits);
}

}  // namespace

void RecomputeSummary::Add(const RecomputeSummary& other) {
  pixels += other.pixels;
  longDouble += other.longDouble;
  doubleDouble += other.doubleDouble;
  quadDouble += other.quadDouble;
  multiPrecision += other.multiPrecision;
  NoteBits(*this, other.minBits);
  NoteBits(*this, other.maxBits);
}

template <typename T>
struct PixelLadder<T>::LongRung {
  DeltaOrbit<long double> orbit;
  SkipTable<long double> skips;
  LongRung(const ReferenceOrbit& reference, long double largestOffset)
      : orbit(reference), skips(orbit.data(), orbit.length, largestOffset) {}
};

template <typename T>
PixelLadder<T>::PixelLadder(const ReferenceOrbit& reference, long double largestOffset, long minBits)
    : reference_(reference), minBits_(minBits) {
  if (!kHasLongDoubleRung<T>) return;
  // Long double serves only where double-double does not reach: its certainty gains 11 bits
  // over double's (kCertaintyRoundoff; docs/performance.md).
  longRung_ = std::async(std::launch::async, [&reference, largestOffset] {
                // One thread: the table's levels would otherwise start a team of their own
                // beside the pass's.
                omp_set_num_threads(1);
                return std::shared_ptr<const LongRung>(std::make_shared<LongRung>(reference, largestOffset));
              }).share();
  multiRungs_ = true;
}

template <typename T>
const typename PixelLadder<T>::LongRung& PixelLadder<T>::Long() const {
  // Each caller waits on its own copy of the shared state.
  const std::shared_future<std::shared_ptr<const LongRung>> rung = longRung_;
  return *rung.get();
}

template <typename T>
PixelLadder<T>::~PixelLadder() {
  stop_.store(true, std::memory_order_relaxed);
  // The iteration reads this ladder's members: it ends before they do.
  if (multiOrbit_.valid()) multiOrbit_.wait();
  if (longRung_.valid()) longRung_.wait();
}

template <typename T>
void PixelLadder<T>::Prepare() const {
  if (!multiRungs_) return;
  // The orbit's MPFR iteration runs on a thread of its own; whoever needs it waits for it.
  std::call_once(multiStarted_, [this] {
    const long bits = MultiDoubleBits(reference_);
    multiOrbit_ = std::async(std::launch::async, [this, bits] {
                    return std::shared_ptr<const MultiDoubleOrbit>(
                        std::make_shared<MultiDoubleOrbit>(ComputeMultiDoubleOrbit(reference_, bits, &stop_)));
                  }).share();
  });
}

template <typename T>
bool PixelLadder<T>::WaitReady(std::chrono::steady_clock::time_point deadline) const {
  if (!multiRungs_) return true;
  Prepare();
  const std::shared_future<std::shared_ptr<const LongRung>> rung = longRung_;
  const std::shared_future<std::shared_ptr<const MultiDoubleOrbit>> orbit = multiOrbit_;
  return rung.wait_until(deadline) == std::future_status::ready &&
         orbit.wait_until(deadline) == std::future_status::ready;
}

template <typename T>
const MultiDoubleOrbit* PixelLadder<T>::MultiOrbit() const {
  Prepare();
  // Each caller waits on its own copy of the shared state.
  const std::shared_future<std::shared_ptr<const MultiDoubleOrbit>> orbit = multiOrbit_;
  return orbit.get().get();
}

template <typename T>
std::unique_ptr<DeepPixel<long double>> PixelLadder<T>::AtRung(Rung rung, long double cr, long double ci, int limit,
                                                               long double unit) const {
  if (!Serves(rung, unit)) return nullptr;
  auto pixel = std::make_unique<DeepPixel<long double>>();
  PerturbPixelsAtRung(*MultiOrbit(), rung, &cr, &ci, 1, limit, unit, pixel.get());
  return pixel;
}

template <typename T>
DirectPixel PixelLadder<T>::Recompute(long double cr, long double ci, int limit, long double unit,
                                      long double maxSquared) {
  DirectPixel pixel;
  Recompute(&cr, &ci, &maxSquared, 1, limit, unit, &pixel);
  return pixel;
}

template <typename T>
void PixelLadder<T>::Recompute(const long double* cr, const long double* ci, const long double* maxSquared,
                               int count, int limit, long double unit, DirectPixel* out) {
  // The pixels still uncertain: their offsets, place in out and the largest squared
  // derivative their last rung saw.
  std::vector<long double> leftRe, leftIm, leftSquared;
  std::vector<int> leftIndex;
  const bool longDouble = longRung_.valid() && !Serves(Rung::kDoubleDouble, unit);
  for (int k = 0; k < count; ++k) {
    long double squared = maxSquared[k];
    if (longDouble) {
      const LongRung& rung = Long();
      const DeepPixel<long double> pixel = PerturbPixelAt(rung.orbit, &rung.skips, cr[k], ci[k], limit, unit);
      longDouble_.fetch_add(1, std::memory_order_relaxed);
      if (pixel.certain) {
        out[k] = Certain(pixel);
        continue;
      }
      squared = pixel.maxSquared;
    }
    leftRe.push_back(cr[k]);
    leftIm.push_back(ci[k]);
    leftSquared.push_back(squared);
    leftIndex.push_back(k);
  }
  std::vector<DeepPixel<long double>> pixels;
  for (const Rung rung : {Rung::kDoubleDouble, Rung::kQuadDouble}) {
    if (leftIndex.empty() || !Serves(rung, unit)) continue;
    pixels.resize(leftIndex.size());
    PerturbPixelsAtRung(*MultiOrbit(), rung, leftRe.data(), leftIm.data(), static_cast<int>(leftIndex.size()), limit,
                        unit, pixels.data(), leftIndex.size() > 1);
    (rung == Rung::kDoubleDouble ? doubleDouble_ : quadDouble_)
        .fetch_add(static_cast<long long>(leftIndex.size()), std::memory_order_relaxed);
    size_t kept = 0;
    for (size_t k = 0; k < leftIndex.size(); ++k) {
      if (pixels[k].certain) {
        out[leftIndex[k]] = Certain(pixels[k]);
        continue;
      }
      leftRe[kept] = leftRe[k];
      leftIm[kept] = leftIm[k];
      leftSquared[kept] = pixels[k].maxSquared;
      leftIndex[kept] = leftIndex[k];
      ++kept;
    }
    leftRe.resize(kept);
    leftIm.resize(kept);
    leftSquared.resize(kept);
    leftIndex.resize(kept);
  }
  for (size_t k = 0; k < leftIndex.size(); ++k) {
    // The perturbed derivative, though not good enough for the count, is a first guess at
    // the bits the pixel needs; no orbit of n steps grows it beyond 4^n.
    double guess = 0.5 * static_cast<double>(std::log2(leftSquared[k])) - static_cast<double>(std::ilogb(unit));
    if (!std::isfinite(guess)) guess = -INFINITY;
    guess = std::min(guess, 2.0 * limit + 2);
    const DirectPixel pixel =
        IterateDirect(reference_.centerRe, reference_.centerIm, leftRe[k], leftIm[k], minBits_, guess, unit, limit);
    multiPrecision_.fetch_add(1, std::memory_order_relaxed);
    long seen = minBitsUsed_.load();
    while ((seen == 0 || pixel.bits < seen) && !minBitsUsed_.compare_exchange_weak(seen, pixel.bits)) {
    }
    seen = maxBitsUsed_.load();
    while (pixel.bits > seen && !maxBitsUsed_.compare_exchange_weak(seen, pixel.bits)) {
    }
    out[leftIndex[k]] = pixel;
  }
}

template <typename T>
RecomputeSummary PixelLadder<T>::Summary() const {
  RecomputeSummary summary;
  summary.longDouble = longDouble_.load();
  summary.doubleDouble = doubleDouble_.load();
  summary.quadDouble = quadDouble_.load();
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
      ladder_(certify ? StartedLadder<T>(reference, LargestOffset(frame), minBits) : nullptr),
      orbit_(reference),
      skips_(orbit_.data(), orbit_.length, static_cast<T>(LargestOffset(frame))) {
  if constexpr (std::is_same<T, double>::value) {
    if (certify) lanesWin_ = SkipShare(orbit_, skips_, frame) < kLanesLoseAtSkipShare;
  }
  UseLanes(laneUse_);
}

template <typename T>
void CertifiedPixels<T>::UseLanes(LaneUse use) {
  laneUse_ = use;
  const bool lanes = use == LaneUse::kAlways || (use == LaneUse::kWhereTheyWin && lanesWin_);
  if constexpr (std::is_same<T, double>::value) {
    if (lanes && certify_ && laneSkips_ == nullptr) laneSkips_ = std::make_unique<DeepLaneSkips>(skips_, orbit_.length);
  }
}

template <typename T>
void CertifiedPixels<T>::Recompute(const DeepFrame& frame, int row, const int* columns, const size_t* indices,
                                   int count, const DeepPixels<T>& out) {
  std::vector<long double> cr(static_cast<size_t>(count)), ci(cr), maxSquared(cr);
  std::vector<DirectPixel> pixels(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    const size_t i = indices[k];
    cr[k] = ColumnOffset(frame, columns[k]);
    ci[k] = RowOffset(frame, row);
    // Without a long double rung the guess is the derivative at the count.
    maxSquared[k] = static_cast<long double>(out.dRe[i]) * out.dRe[i] + static_cast<long double>(out.dIm[i]) * out.dIm[i];
  }
  ladder_->Recompute(cr.data(), ci.data(), maxSquared.data(), count, frame.iterations, DerivativeUnit(frame),
                     pixels.data());
  for (int k = 0; k < count; ++k) KeepCertain(out, indices[k], pixels[k]);
}

template <typename T>
struct CertifiedPixels<T>::UncertainRun {
  int row;
  int count;
  int columns[kRunLength];
  size_t indices[kRunLength];
};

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
  const long double unit = DerivativeUnit(frame);
  // A row's uncertain pixels, in runs, are computed again as tasks that any thread with
  // nothing else to do takes up; but while the ladder's orbits are still being computed
  // (as the pass begins), a run would hold its thread waiting for them, so the row's runs
  // are left until the ladder is ready (they go with a later row's, or after the pass).
  // The same runs give the same bits whenever they are done. A row counts as done once
  // its last run is.
  const int rows = rowEnd - rowBegin;
  std::vector<UncertainRun> runs;
  std::mutex runsLock;
  std::atomic<bool> runsWaiting{false};
  std::unique_ptr<std::atomic<int>[]> runsLeft(new std::atomic<int>[static_cast<size_t>(rows)]);
  std::atomic<int> rowsDone{0};
#pragma omp parallel
  {
    const bool reporter = omp_get_thread_num() == 0 && static_cast<bool>(progress);
    // Rows differ wildly in cost, so they are handed out one at a time.
#pragma omp for schedule(dynamic, 1)
    for (int r = rowBegin; r < rowEnd; ++r) {
      const size_t base = static_cast<size_t>(r - rowBegin) * static_cast<size_t>(width);
      const bool lanes = laneUse_ == LaneUse::kAlways || (laneUse_ == LaneUse::kWhereTheyWin && lanesWin_);
      if constexpr (std::is_same<T, double>::value) {
        if (lanes) {
          DeepLaneRow row;
          row.orbit = orbit_.data();
          row.length = orbit_.length;
          row.bits = orbit_.bits;
          row.skips = &skips_;
          row.laneSkips = laneSkips_.get();
          row.cRe = cRe.data();
          row.cReExact = cReExact.data();
          row.ciExact = RowOffset(frame, r);
          row.ci = static_cast<double>(row.ciExact);
          row.width = width;
          row.limit = frame.iterations;
          row.unit = static_cast<double>(unit);
          row.counts = out.counts + base;
          row.zRe = out.zRe + base;
          row.zIm = out.zIm + base;
          row.dRe = out.dRe + base;
          row.dIm = out.dIm + base;
          row.certain = out.certain + base;
          PerturbRowLanes(row);
        }
      }
      const long double ci = RowOffset(frame, r);
      for (int k = 0; k < width && !(kHasLongDoubleRung<T> && lanes); ++k) {
        const DeepPixel<T> pixel =
            PerturbPixelAt(orbit_, &skips_, cReExact[static_cast<size_t>(k)], ci, frame.iterations, unit);
        const size_t i = base + static_cast<size_t>(k);
        out.counts[i] = pixel.count;
        out.zRe[i] = pixel.zr;
        out.zIm[i] = pixel.zi;
        out.dRe[i] = pixel.dr;
        out.dIm[i] = pixel.di;
        out.certain[i] = pixel.certain ? 1 : 0;
      }
      std::vector<UncertainRun> rowRuns;
      for (int k = 0; k < width; ++k) {
        const size_t i = base + static_cast<size_t>(k);
        if (out.certain[i] != 0) continue;
        if (rowRuns.empty() || rowRuns.back().count == static_cast<int>(kRunLength)) rowRuns.push_back({r, 0, {}, {}});
        UncertainRun& run = rowRuns.back();
        run.columns[run.count] = k;
        run.indices[run.count] = i;
        ++run.count;
      }
      const bool ready = ladder_->WaitReady(std::chrono::steady_clock::now());
      if (!rowRuns.empty() && !ready) {
        runsLeft[static_cast<size_t>(r - rowBegin)].store(static_cast<int>(rowRuns.size()), std::memory_order_relaxed);
        const std::lock_guard<std::mutex> hold(runsLock);
        runs.insert(runs.end(), rowRuns.begin(), rowRuns.end());
        runsWaiting.store(true, std::memory_order_relaxed);
        continue;
      }
      // Once the ladder is ready, the runs left so far go with this row's.
      std::vector<UncertainRun> earlier;
      if (ready && runsWaiting.load(std::memory_order_relaxed)) {
        const std::lock_guard<std::mutex> hold(runsLock);
        earlier.swap(runs);
        runsWaiting.store(false, std::memory_order_relaxed);
      }
#pragma omp taskgroup
      {
        for (const UncertainRun& run : rowRuns) {
#pragma omp task default(none) firstprivate(run) shared(out, frame)
          Recompute(frame, run.row, run.columns, run.indices, run.count, out);
        }
        for (const UncertainRun& run : earlier) {
#pragma omp task default(none) firstprivate(run) shared(out, frame, runsLeft, rowsDone, rowBegin)
          {
            Recompute(frame, run.row, run.columns, run.indices, run.count, out);
            if (runsLeft[static_cast<size_t>(run.row - rowBegin)].fetch_sub(1, std::memory_order_relaxed) == 1) {
              rowsDone.fetch_add(1, std::memory_order_relaxed);
            }
          }
        }
      }
      const int done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
      if (reporter) progress(done);
    }
    // The loop's barrier has passed: every run still left is in the list.
    const long long runCount = static_cast<long long>(runs.size());
#pragma omp for schedule(dynamic, 1)
    for (long long k = 0; k < runCount; ++k) {
      const UncertainRun& run = runs[static_cast<size_t>(k)];
      Recompute(frame, run.row, run.columns, run.indices, run.count, out);
      if (runsLeft[static_cast<size_t>(run.row - rowBegin)].fetch_sub(1, std::memory_order_relaxed) == 1) {
        const int done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
        if (reporter) progress(done);
      }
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
    bytes += MultiDoubleOrbitBytes(iterations);
    // The double skips once more, as the lanes gather them, and their index and first
    // radius for each m.
    bytes += values * (7 * sizeof(double) + sizeof(int64_t) + sizeof(double));
  }
  return bytes;
}

template class PixelLadder<double>;
template class PixelLadder<long double>;
// The header declares the class instantiations extern, so these are the ones other sources link
// to; another delta type would need its own line here.
template class CertifiedPixels<double>;
template class CertifiedPixels<long double>;
template size_t CertifiedOrbitBytes<double>(int);
template size_t CertifiedOrbitBytes<long double>(int);
