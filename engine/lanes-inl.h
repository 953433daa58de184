// The vector-lane helpers that the kernels of Jump, Step and the probe share, built once per
// vector unit: included by each kernel file after hwy/highway.h, inside its per-unit pass of
// foreach_target. Every lane does the plain IEEE operations of engine/orbit.h in the same
// order (no FMA, no reassociation), so each unit gives the scalar code's bits.

// Per-unit include guard: the header is read once in every pass of foreach_target.
#if defined(ENGINE_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ENGINE_LANES_INL_H_
#undef ENGINE_LANES_INL_H_
#else
#define ENGINE_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

#include "engine/orbit.h"

HWY_BEFORE_NAMESPACE();
namespace lane_kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Vectors run side by side: independent dependency chains hide each step's latency.
constexpr int kChains = 4;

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

// SkipPeriods (engine/orbit.h) for the lanes marked in repeat, whose z is the z they had at
// count kept; the other lanes keep their count. Lane by lane: each pixel does it once.
template <class D>
HWY_INLINE Vec<hn::RebindToSigned<D>> SkipPeriodsLanes(D d, Vec<hn::RebindToSigned<D>> k,
                                                       Vec<hn::RebindToSigned<D>> kept,
                                                       Mask<D> repeat, int target) {
  using TI = hwy::MakeSigned<hn::TFromD<D>>;
  const hn::RebindToSigned<D> di;
  constexpr size_t N = hn::MaxLanes(D());
  HWY_ALIGN TI counts[N];
  HWY_ALIGN TI keptCounts[N];
  HWY_ALIGN TI marks[N];
  hn::Store(k, di, counts);
  hn::Store(kept, di, keptCounts);
  hn::Store(hn::VecFromMask(di, hn::RebindMask(di, repeat)), di, marks);
  for (size_t n = 0; n < hn::Lanes(d); ++n) {
    if (marks[n] == 0) continue;
    counts[n] = static_cast<TI>(SkipPeriods(static_cast<int>(counts[n]),
                                            static_cast<int>(keptCounts[n]), target));
  }
  return hn::Load(di, counts);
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

}  // namespace HWY_NAMESPACE
}  // namespace lane_kernels
HWY_AFTER_NAMESPACE();

#endif  // ENGINE_LANES_INL_H_
