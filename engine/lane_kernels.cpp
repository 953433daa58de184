// The float and double kernels in vector lanes, compiled for each target by Highway's
// foreach_target and dispatched at run time. In tested steps a lane that is done is frozen
// by a select, so the extra steps of its neighbours change nothing in it. Quick bursts run
// every lane and look at the escape test only at their end: the few lanes that saw
// themselves outside then run the burst again, tested, and the results are those of
// tested steps all along.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/lane_kernels.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <algorithm>
#include <climits>

#include "engine/lane_kernels.h"
#include "engine/orbit.h"

HWY_BEFORE_NAMESPACE();
namespace lane_kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Vectors run side by side: independent dependency chains hide each step's latency.
constexpr int kChains = 4;
// Tested steps between checks that any lane is still going.
constexpr int kTestedBurst = 8;
// Steps of a quick burst, which looks at the escape test's results only at its end.
constexpr int kQuickBurst = 32;

template <class D>
using Vec = hn::Vec<D>;
template <class D>
using Mask = hn::Mask<D>;

template <class D>
HWY_INLINE void Iterate(Vec<D>& zr, Vec<D>& zi, Vec<D> cr, Vec<D> ci) {
  const Vec<D> newZi = hn::Add(hn::Mul(zi, hn::Add(zr, zr)), ci);
  zr = hn::Add(hn::Sub(hn::Mul(zr, zr), hn::Mul(zi, zi)), cr);
  zi = newZi;
}

template <class D>
HWY_INLINE Vec<D> Modulus(Vec<D> zr, Vec<D> zi) {
  return hn::Add(hn::Mul(zi, zi), hn::Mul(zr, zr));
}

// Counts in lanes of the element's width, so that their masks are the element's masks.
template <class D>
HWY_INLINE Mask<D> AsMask(D d, Mask<hn::RebindToSigned<D>> m) {
  return hn::RebindMask(d, m);
}

// One untested step of every chain. Each lane keeps its largest squared modulus, the
// running value second in Max: x86's max returns its second operand when either is NaN, as
// Highway's plain Max returns the other one, so a NaN modulus, never outside, leaves it as
// it was. The test's products are the iteration's own.
template <class D, int G>
HWY_INLINE void QuickStep(Vec<D>* zr, Vec<D>* zi, const Vec<D>* cr, const Vec<D>* ci,
                          Vec<D>* largest) {
  for (int g = 0; g < G; ++g) {
    const Vec<D> rr = hn::Mul(zr[g], zr[g]);
    const Vec<D> ii = hn::Mul(zi[g], zi[g]);
    largest[g] = hn::Max(hn::Add(ii, rr), largest[g]);
    const Vec<D> newZi = hn::Add(hn::Mul(zi[g], hn::Add(zr[g], zr[g])), ci[g]);
    zr[g] = hn::Add(hn::Sub(rr, ii), cr[g]);
    zi[g] = newZi;
  }
}

// steps >= 1 untested steps of every chain; seen[g] gets the lanes that the escape test
// finds outside before any of the steps, and lastR, lastI the z before the last step.
template <class D, int G>
HWY_INLINE void QuickBurst(D d, Vec<D>* zr, Vec<D>* zi, const Vec<D>* cr, const Vec<D>* ci,
                           Vec<D> bailout, int steps, Mask<D>* seen, Vec<D>* lastR,
                           Vec<D>* lastI) {
  Vec<D> largest[G];
  for (int g = 0; g < G; ++g) largest[g] = hn::Zero(d);
  for (int step = 1; step < steps; ++step) QuickStep<D, G>(zr, zi, cr, ci, largest);
  for (int g = 0; g < G; ++g) {
    lastR[g] = zr[g];
    lastI[g] = zi[g];
  }
  QuickStep<D, G>(zr, zi, cr, ci, largest);
  for (int g = 0; g < G; ++g) seen[g] = hn::Gt(largest[g], bailout);
}

// Lanes whose z is the same in both vectors, bit for bit.
template <class D>
HWY_INLINE Mask<D> SameZ(D d, Vec<D> ar, Vec<D> ai, Vec<D> br, Vec<D> bi) {
  const hn::RebindToSigned<D> di;
  return AsMask(d, hn::And(hn::Eq(hn::BitCast(di, ar), hn::BitCast(di, br)),
                           hn::Eq(hn::BitCast(di, ai), hn::BitCast(di, bi))));
}

// Whether any lane of kChains vectors is going.
template <class D>
HWY_INLINE bool AnyGoing(D d, const Mask<D>* going) {
  Mask<D> any = going[0];
  for (int g = 1; g < kChains; ++g) any = hn::Or(any, going[g]);
  return !hn::AllFalse(d, any);
}

// The highest count among the going lanes of kChains vectors; false when none is going.
template <class D>
HWY_INLINE bool HighestGoing(D d, const Vec<hn::RebindToSigned<D>>* k, const Mask<D>* going,
                             int64_t& highest) {
  using TI = hwy::MakeSigned<hn::TFromD<D>>;
  const hn::RebindToSigned<D> di;
  const Vec<decltype(di)> none = hn::Set(di, hwy::LowestValue<TI>());
  Vec<decltype(di)> top = none;
  if (!AnyGoing(d, going)) return false;
  for (int g = 0; g < kChains; ++g) {
    top = hn::Max(top, hn::IfThenElse(hn::RebindMask(di, going[g]), k[g], none));
  }
  highest = static_cast<int64_t>(hn::GetLane(hn::MaxOfLanes(di, top)));
  return true;
}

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

// The alive bytes and counts of Lanes(d) pixels, widened to the element's width.
template <class D>
HWY_INLINE Vec<hn::RebindToSigned<D>> LoadCounts(D, const int32_t* p) {
  const hn::RebindToSigned<D> di;
  if constexpr (sizeof(hn::TFromD<D>) == 4) {
    return hn::LoadU(di, p);
  } else {
    return hn::PromoteTo(di, hn::LoadU(hn::Rebind<int32_t, decltype(di)>(), p));
  }
}

template <class D>
HWY_INLINE Vec<hn::RebindToSigned<D>> LoadAlive(D, const uint8_t* p) {
  const hn::RebindToSigned<D> di;
  const hn::Rebind<int32_t, decltype(di)> d32;
  const Vec<decltype(d32)> wide = hn::PromoteTo(d32, hn::LoadU(hn::Rebind<uint8_t, decltype(d32)>(), p));
  if constexpr (sizeof(hn::TFromD<D>) == 4) {
    return wide;
  } else {
    return hn::PromoteTo(di, wide);
  }
}

template <class D>
HWY_INLINE void StoreCounts(D, Vec<hn::RebindToSigned<D>> k, int32_t* p) {
  const hn::RebindToSigned<D> di;
  if constexpr (sizeof(hn::TFromD<D>) == 4) {
    hn::StoreU(k, di, p);
  } else {
    // Counts fit in 32 bits, so the low half of each lane is the count.
    const hn::RebindToUnsigned<D> du;
    const hn::Rebind<uint32_t, decltype(du)> du32;
    const auto low = hn::TruncateTo(du32, hn::BitCast(du, k));
    hn::StoreU(hn::BitCast(hn::Rebind<int32_t, decltype(du)>(), low),
               hn::Rebind<int32_t, decltype(du)>(), p);
  }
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

  // Blocks stop once a pixel's count reaches bound - kBlockLength, so no run passes target.
  const long long blockEnd = static_cast<long long>(bound) - kBlockLength;
  HWY_ALIGN TI counts[L];
  HWY_ALIGN TI lives[L];
  HWY_ALIGN TI runCounts[L];
  int maxRuns = 0;
  bool anyLive = false;
  for (int l = 0; l < L; ++l) {
    const bool live = alive[l] != 0;
    const long long distance = blockEnd - iterCount[l];
    const int runs =
        live && distance > 0 ? static_cast<int>((distance + kBlockLength - 1) / kBlockLength) : 0;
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

template <typename T>
void StepPixel(const LaneRow<T>& row, int column, int curIter) {
  if (row.alive[column] == 0 || row.iterCount[column] > curIter) return;
  T zr = row.zRe[column];
  T zi = row.zIm[column];
  if (IsOutside(zr, zi, row.bailout)) {
    row.alive[column] = 0;
    return;
  }
  if (row.iterCount[column] == INT_MAX) return;
  IterateOrbit(zr, zi, row.cRe[column], row.ci);
  row.zIm[column] = zi;
  row.zRe[column] = zr;
  row.iterCount[column] += 1;
}

template <typename T>
void StepRow(const LaneRow<T>& row, int curIter) {
  using TI = hwy::MakeSigned<T>;
  const hn::ScalableTag<T> d;
  const hn::RebindToSigned<decltype(d)> di;
  constexpr int N = static_cast<int>(hn::MaxLanes(hn::ScalableTag<T>()));
  const Vec<decltype(d)> ci = hn::Set(d, row.ci);
  const Vec<decltype(d)> bailout = hn::Set(d, row.bailout);
  const Vec<decltype(di)> view = hn::Set(di, static_cast<TI>(curIter));
  const Vec<decltype(di)> top = hn::Set(di, static_cast<TI>(INT_MAX));
  int column = 0;
  for (; column + N <= row.width; column += N) {
    const Vec<decltype(di)> k = LoadCounts(d, row.iterCount + column);
    const auto liveInts = hn::Ne(LoadAlive(d, row.alive + column), hn::Zero(di));
    const auto due = hn::AndNot(hn::Gt(k, view), liveInts);
    if (hn::AllFalse(di, due)) continue;
    Vec<decltype(d)> zr = hn::LoadU(d, row.zRe + column);
    Vec<decltype(d)> zi = hn::LoadU(d, row.zIm + column);
    const Mask<decltype(d)> outside = hn::Gt(Modulus<decltype(d)>(zr, zi), bailout);
    const Mask<decltype(d)> escaping = hn::And(AsMask(d, due), outside);
    if (!hn::AllFalse(d, escaping)) {
      HWY_ALIGN TI marks[N];
      hn::Store(hn::VecFromMask(di, hn::RebindMask(di, escaping)), di, marks);
      for (int l = 0; l < N; ++l) {
        if (marks[l] != 0) row.alive[column + l] = 0;
      }
    }
    const Mask<decltype(d)> advance =
        hn::AndNot(outside, AsMask(d, hn::AndNot(hn::Eq(k, top), due)));
    Vec<decltype(d)> nr = zr, ni = zi;
    Iterate<decltype(d)>(nr, ni, hn::LoadU(d, row.cRe + column), ci);
    hn::StoreU(hn::IfThenElse(advance, nr, zr), d, row.zRe + column);
    hn::StoreU(hn::IfThenElse(advance, ni, zi), d, row.zIm + column);
    StoreCounts(d, hn::Sub(k, hn::VecFromMask(di, hn::RebindMask(di, advance))),
                row.iterCount + column);
  }
  for (; column < row.width; ++column) StepPixel(row, column, curIter);
}

void StepRowF32(const LaneRow<float>& row, int curIter) { StepRow(row, curIter); }
void StepRowF64(const LaneRow<double>& row, int curIter) { StepRow(row, curIter); }

// The pixel's first failing count in [count, count + steps) if below best, else best: the
// scalar rule, which rounds exactly like the lanes.
template <typename T>
int ReplayToFailure(T zr, T zi, T cr, T ci, T bailout, int count, int steps, int best) {
  const int64_t stop = std::min<int64_t>(static_cast<int64_t>(count) + steps, best);
  for (int64_t j = count; j < stop; ++j) {
    if (IsOutside(zr, zi, bailout)) return static_cast<int>(j);
    IterateOrbit(zr, zi, cr, ci);
  }
  return best;
}

// One group of kChains * Lanes(d) probe pixels from first on; lanes past count are idle.
template <typename T>
int ProbeGroup(const ProbeLanes<T>& pixels, int first, int best) {
  using TI = hwy::MakeSigned<T>;
  const hn::ScalableTag<T> d;
  const hn::RebindToSigned<decltype(d)> di;
  constexpr int G = kChains;
  constexpr int N = static_cast<int>(hn::MaxLanes(hn::ScalableTag<T>()));
  constexpr int L = G * N;
  HWY_ALIGN T zrs[L] = {}, zis[L] = {}, crs[L] = {}, cis[L] = {};
  HWY_ALIGN TI counts[L];
  for (int l = 0; l < L; ++l) {
    const int p = first + l;
    const bool used = p < pixels.count;
    zrs[l] = used ? pixels.zRe[p] : T(0);
    zis[l] = used ? pixels.zIm[p] : T(0);
    crs[l] = used ? pixels.cRe[p] : T(0);
    cis[l] = used ? pixels.cIm[p] : T(0);
    // An idle lane starts at best and so never runs.
    counts[l] = static_cast<TI>(used ? pixels.iterCount[p] : best);
  }
  const Vec<decltype(d)> bailout = hn::Set(d, pixels.bailout);
  Vec<decltype(d)> zr[G], zi[G], cr[G], ci[G];
  Vec<decltype(di)> k[G];
  Mask<decltype(d)> going[G];
  for (int g = 0; g < G; ++g) {
    zr[g] = hn::Load(d, zrs + g * N);
    zi[g] = hn::Load(d, zis + g * N);
    cr[g] = hn::Load(d, crs + g * N);
    ci[g] = hn::Load(d, cis + g * N);
    k[g] = hn::Load(di, counts + g * N);
    going[g] = AsMask(d, hn::Lt(k[g], hn::Set(di, static_cast<TI>(best))));
  }
  // Quick bursts that never carry a going lane past best. A lane that saw itself outside
  // runs its burst again from its start, pixel by pixel, for its first failing count; the
  // others go on. A lane that stopped may hold anything afterwards: nothing is written.
  // An orbit that comes back to a z it had, bit for bit, repeats from there on, so it never
  // fails and its lane stops. Each lane's z is kept at the end of bursts 1, 3, 7, 15, ...
  // (Brent's scheme, which finds any period) and compared at the end of every burst.
  Vec<decltype(d)> keptR[G], keptI[G];
  for (int g = 0; g < G; ++g) {
    keptR[g] = zr[g];
    keptI[g] = zi[g];
  }
  int64_t bursts = 0;
  int64_t nextKept = 1;
  int64_t highest = 0;
  while (HighestGoing(d, k, going, highest)) {
    const int steps = static_cast<int>(std::min<int64_t>(kProbeBurst, best - highest));
    HWY_ALIGN T startR[L], startI[L];
    for (int g = 0; g < G; ++g) {
      hn::Store(zr[g], d, startR + g * N);
      hn::Store(zi[g], d, startI + g * N);
    }
    Mask<decltype(d)> seen[G];
    Vec<decltype(d)> lastR[G], lastI[G];
    QuickBurst<decltype(d), G>(d, zr, zi, cr, ci, bailout, steps, seen, lastR, lastI);
    const Vec<decltype(di)> advance = hn::Set(di, static_cast<TI>(steps));
    for (int g = 0; g < G; ++g) {
      const Mask<decltype(d)> failed = hn::And(seen[g], going[g]);
      if (!hn::AllFalse(d, failed)) {
        HWY_ALIGN TI marks[N];
        HWY_ALIGN TI starts[N];
        hn::Store(hn::VecFromMask(di, hn::RebindMask(di, failed)), di, marks);
        hn::Store(k[g], di, starts);
        for (int n = 0; n < N; ++n) {
          if (marks[n] == 0) continue;
          const int l = g * N + n;
          best = ReplayToFailure(startR[l], startI[l], crs[l], cis[l], pixels.bailout,
                                 static_cast<int>(starts[n]), steps, best);
        }
        going[g] = hn::AndNot(failed, going[g]);
      }
      going[g] = hn::AndNot(SameZ(d, zr[g], zi[g], keptR[g], keptI[g]), going[g]);
      k[g] = hn::Add(k[g], hn::IfThenElseZero(hn::RebindMask(di, going[g]), advance));
    }
    if (++bursts == nextKept) {
      nextKept = 2 * nextKept + 1;
      for (int g = 0; g < G; ++g) {
        keptR[g] = zr[g];
        keptI[g] = zi[g];
      }
    }
    const Vec<decltype(di)> bestCount = hn::Set(di, static_cast<TI>(best));
    for (int g = 0; g < G; ++g) going[g] = hn::And(going[g], AsMask(d, hn::Lt(k[g], bestCount)));
  }
  return best;
}

template <typename T>
int ProbeBest(const ProbeLanes<T>& pixels, int best) {
  constexpr int L = kChains * static_cast<int>(hn::MaxLanes(hn::ScalableTag<T>()));
  for (int first = 0; first < pixels.count; first += L) best = ProbeGroup(pixels, first, best);
  return best;
}

int ProbeBestF32(const ProbeLanes<float>& pixels, int best) { return ProbeBest(pixels, best); }
int ProbeBestF64(const ProbeLanes<double>& pixels, int best) { return ProbeBest(pixels, best); }

int32_t LowestEscaped(const uint8_t* alive, const int32_t* counts, int count) {
  const hn::ScalableTag<int32_t> di;
  constexpr int N = static_cast<int>(hn::MaxLanes(hn::ScalableTag<int32_t>()));
  const hn::Rebind<uint8_t, decltype(di)> d8;
  const Vec<decltype(di)> none = hn::Set(di, INT32_MAX);
  Vec<decltype(di)> lowest = none;
  int i = 0;
  for (; i + N <= count; i += N) {
    const auto escaped = hn::Eq(hn::PromoteTo(di, hn::LoadU(d8, alive + i)), hn::Zero(di));
    lowest = hn::Min(lowest, hn::IfThenElse(escaped, hn::LoadU(di, counts + i), none));
  }
  int32_t result = hn::GetLane(hn::MinOfLanes(di, lowest));
  for (; i < count; ++i) {
    if (alive[i] == 0) result = std::min(result, counts[i]);
  }
  return result;
}

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace lane_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lane_kernels {
HWY_EXPORT(JumpRowF32);
HWY_EXPORT(JumpRowF64);
HWY_EXPORT(StepRowF32);
HWY_EXPORT(StepRowF64);
HWY_EXPORT(ProbeBestF32);
HWY_EXPORT(ProbeBestF64);
HWY_EXPORT(LowestEscaped);
HWY_EXPORT(TargetName);
}  // namespace lane_kernels

void JumpRowLanes(const LaneRow<float>& row, int target, int bound) {
  HWY_DYNAMIC_DISPATCH(lane_kernels::JumpRowF32)(row, target, bound);
}
void JumpRowLanes(const LaneRow<double>& row, int target, int bound) {
  HWY_DYNAMIC_DISPATCH(lane_kernels::JumpRowF64)(row, target, bound);
}
void StepRowLanes(const LaneRow<float>& row, int curIter) {
  HWY_DYNAMIC_DISPATCH(lane_kernels::StepRowF32)(row, curIter);
}
void StepRowLanes(const LaneRow<double>& row, int curIter) {
  HWY_DYNAMIC_DISPATCH(lane_kernels::StepRowF64)(row, curIter);
}
int ProbeBestLanes(const ProbeLanes<float>& pixels, int best) {
  return HWY_DYNAMIC_DISPATCH(lane_kernels::ProbeBestF32)(pixels, best);
}
int ProbeBestLanes(const ProbeLanes<double>& pixels, int best) {
  return HWY_DYNAMIC_DISPATCH(lane_kernels::ProbeBestF64)(pixels, best);
}
int32_t LowestEscapedCount(const uint8_t* alive, const int32_t* counts, int count) {
  return HWY_DYNAMIC_DISPATCH(lane_kernels::LowestEscaped)(alive, counts, count);
}
const char* LaneTargetName() { return HWY_DYNAMIC_DISPATCH(lane_kernels::TargetName)(); }
#endif  // HWY_ONCE
