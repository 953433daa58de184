// The float and double kernels in vector lanes, compiled for each target by Highway's
// foreach_target and dispatched at run time. A lane that is done is frozen by a select,
// so the extra steps of its neighbours change nothing in it.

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

  // Tested iterations. A lane stops at the target, or when the test finds it outside;
  // either way its count and z stay as they are from then on, so a live lane that ends
  // below the target has escaped.
  const Vec<decltype(di)> targetCount = hn::Set(di, static_cast<TI>(target));
  Mask<D> going[G];
  bool any = false;
  for (int g = 0; g < G; ++g) {
    going[g] = hn::And(live[g], AsMask(d, hn::Lt(k[g], targetCount)));
    any = any || !hn::AllFalse(d, going[g]);
  }
  while (any) {
    for (int step = 0; step < kTestedBurst; ++step) {
      for (int g = 0; g < G; ++g) {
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
    any = false;
    for (int g = 0; g < G; ++g) any = any || !hn::AllFalse(d, going[g]);
  }

  HWY_ALIGN TI escapes[L];
  for (int g = 0; g < G; ++g) {
    // Lanes that were not live hold the values they were loaded with.
    hn::StoreU(zr[g], d, zRe + g * N);
    hn::StoreU(zi[g], d, zIm + g * N);
    hn::Store(k[g], di, counts + g * N);
    const Mask<D> escaped = hn::And(live[g], AsMask(d, hn::Lt(k[g], targetCount)));
    hn::Store(hn::VecFromMask(di, hn::RebindMask(di, escaped)), di, escapes + g * N);
  }
  for (int l = 0; l < L; ++l) {
    if (lives[l] == 0) continue;
    iterCount[l] = static_cast<int32_t>(counts[l]);
    if (escapes[l] != 0) alive[l] = 0;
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
  Vec<decltype(di)> bestCount = hn::Set(di, static_cast<TI>(best));
  bool any = false;
  for (int g = 0; g < G; ++g) {
    zr[g] = hn::Load(d, zrs + g * N);
    zi[g] = hn::Load(d, zis + g * N);
    cr[g] = hn::Load(d, crs + g * N);
    ci[g] = hn::Load(d, cis + g * N);
    k[g] = hn::Load(di, counts + g * N);
    going[g] = AsMask(d, hn::Lt(k[g], bestCount));
    any = any || !hn::AllFalse(d, going[g]);
  }
  while (any) {
    Mask<decltype(d)> failed[G];
    for (int g = 0; g < G; ++g) failed[g] = hn::FirstN(d, 0);
    // A lane's count advances only while it is going, so it stops at its first failing
    // count or at best; its z goes on unseen, which is harmless as nothing is written.
    for (int step = 0; step < kProbeBurst; ++step) {
      for (int g = 0; g < G; ++g) {
        const Mask<decltype(d)> outside = hn::Gt(Modulus<decltype(d)>(zr[g], zi[g]), bailout);
        failed[g] = hn::Or(failed[g], hn::And(going[g], outside));
        going[g] = hn::AndNot(outside, going[g]);
        k[g] = hn::Sub(k[g], hn::VecFromMask(di, hn::RebindMask(di, going[g])));
        going[g] = hn::And(going[g], AsMask(d, hn::Lt(k[g], bestCount)));
        Iterate<decltype(d)>(zr[g], zi[g], cr[g], ci[g]);
      }
    }
    for (int g = 0; g < G; ++g) {
      if (hn::AllFalse(d, failed[g])) continue;
      HWY_ALIGN TI marks[N];
      HWY_ALIGN TI failCounts[N];
      hn::Store(hn::VecFromMask(di, hn::RebindMask(di, failed[g])), di, marks);
      hn::Store(k[g], di, failCounts);
      for (int l = 0; l < N; ++l) {
        if (marks[l] != 0) best = std::min(best, static_cast<int>(failCounts[l]));
      }
    }
    bestCount = hn::Set(di, static_cast<TI>(best));
    any = false;
    for (int g = 0; g < G; ++g) {
      going[g] = hn::And(going[g], AsMask(d, hn::Lt(k[g], bestCount)));
      any = any || !hn::AllFalse(d, going[g]);
    }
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
