// Jump: every alive pixel below count n iterated until it escapes or reaches n, in untested
// runs below the probe's bound and tested iterations above it.
//
// float and double rows run in vector lanes, built for every x86-64 vector unit and
// dispatched at run time. In tested steps a lane that is done is frozen by a select, so the
// extra steps of its neighbours change nothing in it. Quick bursts run every lane and look
// at the escape test only at their end: the few lanes that saw themselves outside then run
// the burst again, tested, and the results are those of tested steps all along.
// long double has only the x87 unit: its untested runs interleave two pixels' dependency
// chains, and its tested iterations go pixel by pixel. Each pixel's arithmetic is exactly
// the scalar sequence of engine/orbit.h, so the results are those of a pixel-by-pixel run to
// the bit.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/jump.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "engine/lane_kernels.h"
#include "engine/lanes-inl.h"
#include "engine/mandel_model.h"
#include "engine/orbit.h"
#include "engine/round_robin_rows.h"
#include "engine/team.h"

HWY_BEFORE_NAMESPACE();
namespace lane_kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Tested steps between checks that any lane is still going.
constexpr int kTestedBurst = 8;
// Steps of a quick burst, which looks at the escape test's results only at its end.
constexpr int kQuickBurst = 32;

// steps tested iterations of the chains marked in run (all when run is null): a lane stops
// at the target or when the test finds it outside, and its count and z then stay.
template <class D>
HWY_INLINE void TestedBurst(D d, Vec<D>* zr, Vec<D>* zi, const Vec<D>* cr, Vec<D> ci,
                            Vec<D> bailout, Vec<hn::RebindToSigned<D>>* k, Mask<D>* going,
                            Vec<hn::RebindToSigned<D>> targetCount, int steps,
                            const bool* run) {
  constexpr int G = kChains;
  const hn::RebindToSigned<D> di;
  for (int step = 0; step < steps; ++step) {
    for (int g = 0; g < G; ++g) {
      if (run != nullptr && !run[g]) continue;
      const Mask<D> outside = hn::Gt(Modulus<D>(zr[g], zi[g]), bailout);
      const Mask<D> advance = hn::AndNot(outside, going[g]);
      Vec<D> nr = zr[g], ni = zi[g];
      Iterate<D>(nr, ni, cr[g], ci);
      zr[g] = hn::IfThenElse(advance, nr, zr[g]);
      zi[g] = hn::IfThenElse(advance, ni, zi[g]);
      k[g] = hn::Sub(k[g], hn::VecFromMask(di, hn::RebindMask(di, advance)));
      going[g] = hn::And(advance, AsMask(d, hn::Lt(k[g], targetCount)));
    }
  }
}

// Each lane's z and count kept for exact periodicity (engine/orbit.h), in memory: they are
// read once a burst, and the bursts need every register.
template <typename T, int L>
struct KeptLanes {
  HWY_ALIGN T zr[L];
  HWY_ALIGN T zi[L];
  HWY_ALIGN hwy::MakeSigned<T> k[L];
  KeepSchedule schedule;
};

// Keeps every chain's z and count.
template <class D, int L>
HWY_INLINE void KeepLanes(D d, const Vec<D>* zr, const Vec<D>* zi,
                          const Vec<hn::RebindToSigned<D>>* k, KeptLanes<hn::TFromD<D>, L>& kept) {
  const hn::RebindToSigned<D> di;
  constexpr int N = static_cast<int>(hn::MaxLanes(D()));
  for (int g = 0; g < kChains; ++g) {
    hn::Store(zr[g], d, kept.zr + g * N);
    hn::Store(zi[g], d, kept.zi + g * N);
    hn::Store(k[g], di, kept.k + g * N);
  }
}

// After each burst of the tested phase: going lanes back on their kept z skip whole periods
// towards the target (engine/orbit.h), then every chain's z is kept when the schedule says so.
template <class D, int L>
HWY_INLINE void SkipRepeatingLanes(D d, const Vec<D>* zr, const Vec<D>* zi,
                                   Vec<hn::RebindToSigned<D>>* k, Mask<D>* going,
                                   KeptLanes<hn::TFromD<D>, L>& kept, int target) {
  using TI = hwy::MakeSigned<hn::TFromD<D>>;
  const hn::RebindToSigned<D> di;
  constexpr int N = static_cast<int>(hn::MaxLanes(D()));
  Mask<D> repeat[kChains];
  Mask<D> any = hn::FirstN(d, 0);
  for (int g = 0; g < kChains; ++g) {
    repeat[g] = hn::And(going[g], SameZ(d, zr[g], zi[g], hn::Load(d, kept.zr + g * N),
                                        hn::Load(d, kept.zi + g * N)));
    any = hn::Or(any, repeat[g]);
  }
  if (!hn::AllFalse(d, any)) {
    const Vec<decltype(di)> targetCount = hn::Set(di, static_cast<TI>(target));
    for (int g = 0; g < kChains; ++g) {
      if (hn::AllFalse(d, repeat[g])) continue;
      k[g] = SkipPeriodsLanes(d, k[g], hn::Load(di, kept.k + g * N), repeat[g], target);
      going[g] = hn::And(going[g], AsMask(d, hn::Lt(k[g], targetCount)));
    }
  }
  if (kept.schedule.KeepNow()) KeepLanes<D, L>(d, zr, zi, k, kept);
}

// Jumps the kChains * Lanes(d) pixels from the given pointers on; pointers cover them all.
template <class D, typename T = hn::TFromD<D>>
HWY_INLINE void JumpChunk(D d, T* zRe, T* zIm, int32_t* iterCount, uint8_t* alive,
                          const T* cRe, T ciValue, T bailoutValue, int target, int bound) {
  using TI = hwy::MakeSigned<T>;
  const hn::RebindToSigned<D> di;
  constexpr int G = kChains;
  constexpr int N = static_cast<int>(hn::MaxLanes(D()));
  constexpr int L = G * N;

  HWY_ALIGN TI counts[L];
  HWY_ALIGN TI lives[L];
  HWY_ALIGN TI runCounts[L];
  int maxRuns = 0;
  bool anyLive = false;
  for (int l = 0; l < L; ++l) {
    const bool live = alive[l] != 0;
    const int runs = live ? UntestedRuns(iterCount[l], bound) : 0;
    counts[l] = static_cast<TI>(iterCount[l]);
    lives[l] = live ? TI(-1) : TI(0);
    runCounts[l] = static_cast<TI>(runs);
    maxRuns = std::max(maxRuns, runs);
    anyLive = anyLive || live;
  }
  if (!anyLive) return;

  const Vec<D> ci = hn::Set(d, ciValue);
  const Vec<D> bailout = hn::Set(d, bailoutValue);
  Vec<D> zr[G], zi[G], cr[G];
  Vec<decltype(di)> k[G], runs[G];
  Mask<D> live[G];
  for (int g = 0; g < G; ++g) {
    zr[g] = hn::LoadU(d, zRe + g * N);
    zi[g] = hn::LoadU(d, zIm + g * N);
    cr[g] = hn::LoadU(d, cRe + g * N);
    k[g] = hn::Load(di, counts + g * N);
    runs[g] = hn::Load(di, runCounts + g * N);
    live[g] = AsMask(d, hn::Ne(hn::Load(di, lives + g * N), hn::Zero(di)));
  }

  for (int run = 0; run < maxRuns; ++run) {
    Vec<D> wr[G], wi[G];
    for (int g = 0; g < G; ++g) {
      wr[g] = zr[g];
      wi[g] = zi[g];
    }
    for (int i = 0; i < kBlockLength; ++i) {
      for (int g = 0; g < G; ++g) Iterate<D>(wr[g], wi[g], cr[g], ci);
    }
    const Vec<decltype(di)> runNumber = hn::Set(di, static_cast<TI>(run));
    for (int g = 0; g < G; ++g) {
      const Vec<D> modulus = Modulus<D>(wr[g], wi[g]);
      const auto active = hn::Gt(runs[g], runNumber);
      // A run that overflowed to NaN is dropped; tested iterations will find the escape.
      const Mask<D> kept = hn::And(AsMask(d, active), hn::Eq(modulus, modulus));
      runs[g] = hn::IfThenElse(hn::AndNot(hn::RebindMask(di, kept), active), runNumber, runs[g]);
      zr[g] = hn::IfThenElse(kept, wr[g], zr[g]);
      zi[g] = hn::IfThenElse(kept, wi[g], zi[g]);
      k[g] = hn::Add(k[g], hn::IfThenElseZero(hn::RebindMask(di, kept),
                                              hn::Set(di, static_cast<TI>(kBlockLength))));
    }
  }

  // Tested iterations, as pixel-by-pixel runs would do them. A lane that has stopped is
  // frozen: its registers hold its final count and z, until a quick burst, which runs every
  // lane, is about to start; the frozen lanes go to the out arrays first.
  HWY_ALIGN T outR[L];
  HWY_ALIGN T outI[L];
  HWY_ALIGN TI outK[L];
  const Vec<decltype(di)> targetCount = hn::Set(di, static_cast<TI>(target));
  Mask<D> going[G], frozen[G];
  Vec<D> cis[G];
  for (int g = 0; g < G; ++g) {
    hn::Store(zr[g], d, outR + g * N);
    hn::Store(zi[g], d, outI + g * N);
    hn::Store(k[g], di, outK + g * N);
    going[g] = hn::And(live[g], AsMask(d, hn::Lt(k[g], targetCount)));
    frozen[g] = hn::Not(going[g]);
    cis[g] = ci;
  }
  KeptLanes<T, L> kept;
  KeepLanes<D, L>(d, zr, zi, k, kept);
  // Bursts start tested, with the test at every step. After one in which no lane stops,
  // quick bursts follow, each twice as long as the one before up to kQuickBurst; after one
  // that must be replayed, tested bursts again: escapes come in crowds near the set's edge,
  // where quick bursts would mostly be replayed.
  int quick = 0;
  int64_t highest = 0;
  while (quick == 0 ? AnyGoing(d, going) : HighestGoing(d, k, going, highest)) {
    Mask<D> before[G];
    for (int g = 0; g < G; ++g) before[g] = going[g];
    if (quick == 0) {
      TestedBurst(d, zr, zi, cr, ci, bailout, k, going, targetCount, kTestedBurst, nullptr);
      SkipRepeatingLanes<D, L>(d, zr, zi, k, going, kept, target);
      Mask<D> stopped = hn::FirstN(d, 0);
      for (int g = 0; g < G; ++g) {
        const Mask<D> stops = hn::AndNot(going[g], before[g]);
        frozen[g] = hn::Or(frozen[g], stops);
        stopped = hn::Or(stopped, stops);
      }
      if (hn::AllFalse(d, stopped)) quick = kTestedBurst;
      continue;
    }
    for (int g = 0; g < G; ++g) {
      if (hn::AllFalse(d, frozen[g])) continue;
      hn::BlendedStore(zr[g], frozen[g], d, outR + g * N);
      hn::BlendedStore(zi[g], frozen[g], d, outI + g * N);
      hn::BlendedStore(k[g], hn::RebindMask(di, frozen[g]), di, outK + g * N);
      frozen[g] = hn::FirstN(d, 0);
    }
    // No going lane passes the target inside the burst.
    const int steps = static_cast<int>(std::min<int64_t>(quick, target - highest));
    Vec<D> startR[G], startI[G];
    for (int g = 0; g < G; ++g) {
      startR[g] = zr[g];
      startI[g] = zi[g];
    }
    Mask<D> seen[G];
    Vec<D> lastR[G], lastI[G];
    QuickBurst<D, G>(d, zr, zi, cr, cis, bailout, steps, seen, lastR, lastI);
    bool replay[G];
    bool anyReplay = false;
    const Vec<decltype(di)> advance = hn::Set(di, static_cast<TI>(steps));
    for (int g = 0; g < G; ++g) {
      replay[g] = !hn::AllFalse(d, hn::And(seen[g], going[g]));
      anyReplay = anyReplay || replay[g];
      if (replay[g]) {
        zr[g] = startR[g];
        zi[g] = startI[g];
        continue;
      }
      k[g] = hn::Add(k[g], hn::IfThenElseZero(hn::RebindMask(di, going[g]), advance));
      // A z that the last step left as it was, bit for bit, stays so for ever and is never
      // outside: its pixel is finished at the target.
      const Mask<D> fixed = hn::And(going[g], SameZ(d, zr[g], zi[g], lastR[g], lastI[g]));
      k[g] = hn::IfThenElse(hn::RebindMask(di, fixed), targetCount, k[g]);
      going[g] = hn::And(going[g], AsMask(d, hn::Lt(k[g], targetCount)));
    }
    if (anyReplay) {
      // The chains in which a lane saw itself outside run the same steps again, tested.
      TestedBurst(d, zr, zi, cr, ci, bailout, k, going, targetCount, steps, replay);
      quick = 0;
    } else {
      quick = std::min(2 * quick, kQuickBurst);
    }
    SkipRepeatingLanes<D, L>(d, zr, zi, k, going, kept, target);
    for (int g = 0; g < G; ++g) frozen[g] = hn::AndNot(going[g], before[g]);
  }

  for (int g = 0; g < G; ++g) {
    // Lanes that are not live hold the values they were loaded with.
    hn::StoreU(hn::IfThenElse(frozen[g], zr[g], hn::Load(d, outR + g * N)), d, zRe + g * N);
    hn::StoreU(hn::IfThenElse(frozen[g], zi[g], hn::Load(d, outI + g * N)), d, zIm + g * N);
    const Vec<decltype(di)> finalCount =
        hn::IfThenElse(hn::RebindMask(di, frozen[g]), k[g], hn::Load(di, outK + g * N));
    StoreCounts(d, finalCount, iterCount + g * N);
    const Mask<D> escaped = hn::And(live[g], AsMask(d, hn::Lt(finalCount, targetCount)));
    if (hn::AllFalse(d, escaped)) continue;
    HWY_ALIGN TI marks[N];
    hn::Store(hn::VecFromMask(di, hn::RebindMask(di, escaped)), di, marks);
    for (int n = 0; n < N; ++n) {
      if (marks[n] != 0) alive[g * N + n] = 0;
    }
  }
}

template <typename T>
void JumpRow(const LaneRow<T>& row, int target, int bound) {
  const hn::ScalableTag<T> d;
  constexpr int L = kChains * static_cast<int>(hn::MaxLanes(hn::ScalableTag<T>()));
  int first = 0;
  for (; first + L <= row.width; first += L) {
    JumpChunk(d, row.zRe + first, row.zIm + first, row.iterCount + first, row.alive + first,
              row.cRe + first, row.ci, row.bailout, target, bound);
  }
  const int rest = row.width - first;
  if (rest == 0) return;
  // The last, partial chunk runs in full-size copies whose extra lanes are not alive.
  HWY_ALIGN T zr[L] = {}, zi[L] = {}, cr[L] = {};
  int32_t counts[L] = {};
  uint8_t alive[L] = {};
  std::copy_n(row.zRe + first, rest, zr);
  std::copy_n(row.zIm + first, rest, zi);
  std::copy_n(row.cRe + first, rest, cr);
  std::copy_n(row.iterCount + first, rest, counts);
  std::copy_n(row.alive + first, rest, alive);
  JumpChunk(d, zr, zi, counts, alive, cr, row.ci, row.bailout, target, bound);
  std::copy_n(zr, rest, row.zRe + first);
  std::copy_n(zi, rest, row.zIm + first);
  std::copy_n(counts, rest, row.iterCount + first);
  std::copy_n(alive, rest, row.alive + first);
}

void JumpRowF32(const LaneRow<float>& row, int target, int bound) { JumpRow(row, target, bound); }
void JumpRowF64(const LaneRow<double>& row, int target, int bound) { JumpRow(row, target, bound); }
}  // namespace HWY_NAMESPACE
}  // namespace lane_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lane_kernels {
HWY_EXPORT(JumpRowF32);
HWY_EXPORT(JumpRowF64);
}  // namespace lane_kernels

void JumpRowLanes(const LaneRow<float>& row, int target, int bound) {
  HWY_DYNAMIC_DISPATCH(lane_kernels::JumpRowF32)(row, target, bound);
}
void JumpRowLanes(const LaneRow<double>& row, int target, int bound) {
  HWY_DYNAMIC_DISPATCH(lane_kernels::JumpRowF64)(row, target, bound);
}

namespace {

// long double pixels interleaved in untested runs: the x87 stack has eight registers, and
// three or more orbits spill them.
constexpr int kChunkLanes = 2;

template <typename T>
struct JumpShared {
  MandelModel<T>* engine;
  int target;
  int bound;
};

// Tested iterations of one pixel from count k until it escapes or reaches target; the
// pixel's state is stored only once it is finished.
template <typename T>
void FinishPixel(MandelModel<T>& engine, int index, T zr, T zi, int k, T cr, T ci,
                 int target) {
  if (TestThenStepPeriodic(zr, zi, k, target, cr, ci, engine.bailout)) engine.alive[index] = 0;
  engine.iterCount[index] = k;
  engine.zIm[index] = zi;
  engine.zRe[index] = zr;
}

// Jumps the pixels [first, first + count) of one row, count <= kChunkLanes, in plain
// per-lane arrays. The tested phase goes pixel by pixel: the x87 code keeps one orbit in
// registers, where interleaving lanes would spill them.
template <typename T>
void JumpChunkScalar(const JumpShared<T>& shared, int row, int first, int count) {
  constexpr int L = kChunkLanes;
  MandelModel<T>& engine = *shared.engine;
  const int base = row * engine.width + first;
  const T ci = engine.cIm[row];

  T zr[L], zi[L], cr[L];
  int k[L];
  int runs[L];  // untested runs still to do
  bool live[L];
  int maxRuns = 0;
  for (int l = 0; l < L; ++l) {
    const bool inside = l < count;
    zr[l] = inside ? engine.zRe[base + l] : T(0);
    zi[l] = inside ? engine.zIm[base + l] : T(0);
    cr[l] = inside ? engine.cRe[first + l] : T(0);
    k[l] = inside ? engine.iterCount[base + l] : 0;
    live[l] = inside && engine.alive[base + l] != 0;
    runs[l] = live[l] ? UntestedRuns(k[l], shared.bound) : 0;
    maxRuns = std::max(maxRuns, runs[l]);
  }

  for (int run = 0; run < maxRuns; ++run) {
    T wr[L], wi[L];
    for (int l = 0; l < L; ++l) {
      wr[l] = zr[l];
      wi[l] = zi[l];
    }
    for (int i = 0; i < kBlockLength; ++i) {
      for (int l = 0; l < L; ++l) IterateOrbit(wr[l], wi[l], cr[l], ci);
    }
    for (int l = 0; l < L; ++l) {
      if (run >= runs[l]) continue;
      // A pixel that overflowed to NaN inside the run could never be seen outside
      // again: drop the run and let tested iterations find its escape.
      if (std::isnan(SquaredModulus(wr[l], wi[l]))) {
        runs[l] = run;
        continue;
      }
      zr[l] = wr[l];
      zi[l] = wi[l];
      k[l] += kBlockLength;
      engine.zRe[base + l] = zr[l];
      engine.zIm[base + l] = zi[l];
      engine.iterCount[base + l] = k[l];
    }
  }

  for (int l = 0; l < count; ++l) {
    if (live[l]) FinishPixel(engine, base + l, zr[l], zi[l], k[l], cr[l], ci, shared.target);
  }
}

template <typename T>
void JumpRows(const JumpShared<T>& shared, const ThreadRows& rows) {
  const int width = shared.engine->width;
  rows.ForEach([&](int row) {
    if constexpr (kVectorLanes<T>) {
      JumpRowLanes(RowOf(*shared.engine, row), shared.target, shared.bound);
    } else {
      for (int first = 0; first < width; first += kChunkLanes) {
        JumpChunkScalar(shared, row, first, std::min(kChunkLanes, width - first));
      }
    }
  });
}

}  // namespace

template <typename T>
void MandelModel<T>::Jump(int n) {
  JumpWithProbe(n, GetVisIter(kProbeLimit));
}

template <typename T>
void MandelModel<T>::JumpWithProbe(int n, int probe) {
  JumpBand(n, probe, 0, height);
  curIter = n;
}

template <typename T>
void MandelModel<T>::JumpBand(int n, int probe, int firstRow, int endRow) {
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, height);
  if (firstRow >= endRow) return;
  const JumpShared<T> shared{this, n, std::min(probe, n)};
  // No more threads than rows: a thread without a row would only wait at the region's end.
#pragma omp parallel num_threads(std::min(TeamSize(), endRow - firstRow))
  JumpRows(shared, ThreadRows::Within(firstRow, endRow, omp_get_num_threads(), omp_get_thread_num()));
}

template void MandelModel<float>::Jump(int);
template void MandelModel<double>::Jump(int);
template void MandelModel<long double>::Jump(int);
template void MandelModel<float>::JumpWithProbe(int, int);
template void MandelModel<double>::JumpWithProbe(int, int);
template void MandelModel<long double>::JumpWithProbe(int, int);
template void MandelModel<float>::JumpBand(int, int, int, int);
template void MandelModel<double>::JumpBand(int, int, int, int);
template void MandelModel<long double>::JumpBand(int, int, int, int);
#endif  // HWY_ONCE
