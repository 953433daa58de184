#pragma once
// Deep pixels whose every count is certain: each pixel perturbed in the frame's delta type
// with its derivative, and each count that is not certain (CountIsCertain) computed again
// at the next precision. For double deltas: long double, then double-double and
// quad-double deltas (deep/multi_double.h) where their exponents reach; for long double
// deltas none of those. Then a direct MPFR iteration at bits from the pixel's own
// sensitivity (IterateDirect).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

#include "deep/direct.h"
#include "deep/multi_double.h"
#include "deep/perturb.h"
#include "deep/perturb_lanes.h"
#include "deep/reference.h"
#include "deep/skip_table.h"

// How many pixels were computed again, and how.
struct RecomputeSummary {
  long long pixels = 0;          // every pixel computed
  long long longDouble = 0;      // taken to long double deltas
  long long doubleDouble = 0;    // taken to double-double deltas
  long long quadDouble = 0;      // taken to quad-double deltas
  long long multiPrecision = 0;  // taken to MPFR
  long minBits = 0, maxBits = 0; // the MPFR precisions used (0 when none)

  void Add(const RecomputeSummary& other);
};

// The rungs above the delta type T for one pixel at a time, wherever its offset lies: the
// frame's pixels and the explorer's progressive ones, whose counts grow between frames,
// go through the same ladder.
template <typename T>
class PixelLadder {
 public:
  // reference must be trusted and reach every limit asked for, or escape before it;
  // largestOffset bounds the modulus of every offset asked for (the skip table's radius);
  // minBits as for CertifiedPixels.
  PixelLadder(const ReferenceOrbit& reference, long double largestOffset, long minBits);
  PixelLadder(const PixelLadder&) = delete;
  PixelLadder& operator=(const PixelLadder&) = delete;
  // Stops the multi-double orbit's iteration if it is still running.
  ~PixelLadder();

  // Starts the multi-double rungs' orbit in the background now rather than when the first
  // pixel needs it (a frame whose pass is about to begin will want it).
  void Prepare() const;
  // Waits until deadline at the most for every rung to be able to start at once (the long
  // double rung's orbit and skips and the multi-double orbit computed; Prepare starts the
  // latter); true when they can.
  bool WaitReady(std::chrono::steady_clock::time_point deadline) const;

  // The pixel at the exact offset (cr, ci) from the reference's centre, whose count in T
  // was not certain after a derivative of largest squared modulus maxSquared (in units of
  // unit): its count below limit (-1 for none), its value there and its derivative, now
  // certain (bits is the MPFR precision used, 0 when none was). Any number of threads may
  // call it at once.
  DirectPixel Recompute(long double cr, long double ci, int limit, long double unit, long double maxSquared);
  // The same for count pixels at once (out[k] for offset (cr[k], ci[k])): the multi-double
  // rungs run a few side by side, which is faster than one after another.
  void Recompute(const long double* cr, const long double* ci, const long double* maxSquared, int count, int limit,
                 long double unit, DirectPixel* out);

  // The pixel at one multi-double rung alone, for measuring the rungs; null when the rung
  // does not serve the unit's depth.
  std::unique_ptr<DeepPixel<long double>> AtRung(Rung rung, long double cr, long double ci, int limit,
                                                 long double unit) const;

  // What every call so far recomputed (pixels stays 0: the caller counts its own).
  RecomputeSummary Summary() const;

 private:
  // The multi-double orbit, waited for (started if it was not).
  const MultiDoubleOrbit* MultiOrbit() const;
  bool Serves(Rung rung, long double unit) const { return multiRungs_ && RungReaches(rung, unit); }

  const ReferenceOrbit& reference_;
  long minBits_;
  // The long double rung's orbit and skips, waited for (made in the background from
  // construction on).
  struct LongRung;
  const LongRung& Long() const;

  // The next rungs for double deltas: long double, and the multi-double orbit, computed
  // in the background from construction on (each on a thread of its own, so the pass
  // that wants them later need not wait for them now).
  std::shared_future<std::shared_ptr<const LongRung>> longRung_;
  bool multiRungs_ = false;
  mutable std::once_flag multiStarted_;
  mutable std::shared_future<std::shared_ptr<const MultiDoubleOrbit>> multiOrbit_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> longDouble_{0}, doubleDouble_{0}, quadDouble_{0}, multiPrecision_{0};
  std::atomic<long> minBitsUsed_{0}, maxBitsUsed_{0};
};

// Where the double pixels of a certified frame run in vector lanes.
enum class LaneUse {
  kWhereTheyWin,  // on views whose passes are mostly plain steps (LanesWin)
  kAlways,
  kNever,
};

template <typename T>
class CertifiedPixels {
 public:
  // reference must be trusted (ComputeTrustedReference) and reach the frame's limit or
  // escape before it; minBits is the least precision a pixel's MPFR iteration may use (the
  // view's ReferenceBits). With certify false, nothing is followed or recomputed.
  CertifiedPixels(const ReferenceOrbit& reference, const DeepFrame& frame, long minBits, bool certify = true);

  // Rows [rowBegin, rowEnd) into out (as PerturbRows fills it; dRe, dIm and certain may be
  // null only without certification), recomputing each row's uncertain pixels before the
  // row counts as done on progress. Afterwards every certain[i] is 1.
  void Rows(int rowBegin, int rowEnd, const DeepPixels<T>& out, const RowProgress& progress = {}) {
    Rows(frame_, rowBegin, rowEnd, out, progress);
  }
  // The same for a frame that differs from the constructor's only by its shift (a sample
  // of a supersampled picture), which the constructor's frame must bound (LargestOffset).
  void Rows(const DeepFrame& frame, int rowBegin, int rowEnd, const DeepPixels<T>& out,
            const RowProgress& progress = {});

  // What every call to Rows so far recomputed.
  RecomputeSummary Summary() const;

  const DeltaOrbit<T>& Orbit() const { return orbit_; }
  // Where double pixels run in vector lanes (the plain code is the lanes' reference); the
  // results are the same bits either way.
  void UseLanes(LaneUse use);
  // Whether the lanes beat the plain code on this frame: they do where most passes are
  // plain steps, and lose where most are skips (each skip gathers its level's radii and
  // coefficients lane by lane). Decided from a sample of the frame's pixels.
  bool LanesWin() const { return lanesWin_; }
  const SkipTable<T>& Skips() const { return skips_; }
  // The rungs above T (null without certification).
  const PixelLadder<T>* Ladder() const { return ladder_.get(); }

 private:
  // The uncertain pixels columns[0 .. count) of a row up the ladder, into out at indices[k].
  void Recompute(const DeepFrame& frame, int row, const int* columns, const size_t* indices, int count,
                 const DeepPixels<T>& out);
  // A row's uncertain pixels, a few at a time, as Recompute takes them.
  struct UncertainRun;

  DeepFrame frame_;
  bool certify_;
  LaneUse laneUse_ = LaneUse::kWhereTheyWin;
  bool lanesWin_ = false;
  // Made before the orbit and its skips, so its own orbits start in the background first.
  std::unique_ptr<PixelLadder<T>> ladder_;  // null without certification
  DeltaOrbit<T> orbit_;
  SkipTable<T> skips_;
  std::unique_ptr<DeepLaneSkips> laneSkips_;  // the skips as the lanes read them, once lanes are used
  std::atomic<long long> pixels_{0};
};

// The memory CertifiedPixels<T> holds beside the reference, for an orbit of at most
// iterations + 1 values.
template <typename T>
size_t CertifiedOrbitBytes(int iterations);

extern template class PixelLadder<double>;
extern template class PixelLadder<long double>;
extern template class CertifiedPixels<double>;
extern template class CertifiedPixels<long double>;
