// The visible-iteration probe: the lowest escape count known on the view or found on a
// sparse sample of its border, which bounds Jump's untested blocks.
//
// Each probed pixel has its own first failing count, and the result is the lowest of them
// (capped by the known escapes and the limit), so the order in which pixels run does not
// matter. float and double run the sampled pixels in lock-step groups of vector lanes,
// built for every x86-64 vector unit and dispatched at run time; long double, which has
// only the x87 unit, two at a time. Every lane does exactly the scalar
// arithmetic, so the result is that of a pixel-by-pixel run.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/probe.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "engine/lane_kernels.h"
#include "engine/lanes-inl.h"
#include "engine/mandel_model.h"
#include "engine/orbit.h"
#include "engine/probe.h"

HWY_BEFORE_NAMESPACE();
namespace lane_kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The pixel's first failing count in [count, count + steps) if below best, else best: the
// scalar rule, which rounds exactly like the lanes.
template <typename T>
int ReplayToFailure(T zr, T zi, T cr, T ci, T bailout, int count, int steps, int best) {
  const int stop = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(count) + steps, best));
  int k = count;
  return TestThenStep(zr, zi, k, stop, cr, ci, bailout) ? k : best;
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
  // fails and its lane stops (exact periodicity, engine/orbit.h).
  Vec<decltype(d)> keptR[G], keptI[G];
  for (int g = 0; g < G; ++g) {
    keptR[g] = zr[g];
    keptI[g] = zi[g];
  }
  KeepSchedule schedule;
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
    if (schedule.KeepNow()) {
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

}  // namespace HWY_NAMESPACE
}  // namespace lane_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lane_kernels {
HWY_EXPORT(ProbeBestF32);
HWY_EXPORT(ProbeBestF64);
HWY_EXPORT(LowestEscaped);
}  // namespace lane_kernels

int ProbeBestLanes(const ProbeLanes<float>& pixels, int best) {
  return HWY_DYNAMIC_DISPATCH(lane_kernels::ProbeBestF32)(pixels, best);
}
int ProbeBestLanes(const ProbeLanes<double>& pixels, int best) {
  return HWY_DYNAMIC_DISPATCH(lane_kernels::ProbeBestF64)(pixels, best);
}
int32_t LowestEscapedCount(const uint8_t* alive, const int32_t* counts, int count) {
  return HWY_DYNAMIC_DISPATCH(lane_kernels::LowestEscaped)(alive, counts, count);
}

namespace {

// The x87 unit has no lanes and only eight registers: two orbits fit.
constexpr int kLongDoubleLanes = 2;

// The sampled border pixels in visiting order, gathered into plain arrays. Those whose count
// is already at or beyond best are left out: they would not iterate, and the groups stay
// full.
template <typename T>
struct SampledBorder {
  std::vector<T> zr, zi, cr, ci;
  std::vector<int32_t> counts;

  SampledBorder(const ProbeView<T>& view, int best) {
    auto add = [&](int row, int column) {
      const long long index = static_cast<long long>(row) * view.width + column;
      const int32_t count = view.iterCount != nullptr ? view.iterCount[index] : 0;
      if (count >= best) return;
      zr.push_back(view.zRe != nullptr ? view.zRe[index] : T(0));
      zi.push_back(view.zIm != nullptr ? view.zIm[index] : T(0));
      cr.push_back(view.cRe[column]);
      ci.push_back(view.cIm[row]);
      counts.push_back(count);
    };
    ForEachProbedPixel(view.width, view.height, add);
  }
};

// The longest burst that keeps every running lane at or below best; lanes that have
// reached best stop. 0 when no lane runs. Counts may be anything an int holds.
int NextBurst(const int* count, bool* running, int lanes, int best) {
  long long burst = kProbeBurst;
  bool any = false;
  for (int l = 0; l < lanes; ++l) {
    if (!running[l]) continue;
    const long long remaining = static_cast<long long>(best) - count[l];
    if (remaining <= 0) {
      running[l] = false;
    } else {
      burst = std::min(burst, remaining);
      any = true;
    }
  }
  return any ? static_cast<int>(burst) : 0;
}

// long double: the sampled pixels [first, first + count), count <= kLongDoubleLanes, in
// lock step. Two interleaved orbits keep the x87 unit busy (measured nearly twice as fast
// as one pixel after another), and fit its eight registers.
template <typename T>
void ProbeGroupScalar(const SampledBorder<T>& border, int first, int count, T bailout,
                      int& best) {
  constexpr int L = kLongDoubleLanes;
  T zr[L] = {}, zi[L] = {}, cr[L] = {}, ci[L] = {};
  int k[L] = {};
  bool running[L] = {};
  for (int l = 0; l < count; ++l) {
    zr[l] = border.zr[first + l];
    zi[l] = border.zi[first + l];
    cr[l] = border.cr[first + l];
    ci[l] = border.ci[first + l];
    k[l] = border.counts[first + l];
    running[l] = true;
  }

  // An orbit back on its kept z never fails: its lane stops (engine/orbit.h).
  T keptR[L], keptI[L];
  for (int l = 0; l < L; ++l) {
    keptR[l] = zr[l];
    keptI[l] = zi[l];
  }
  KeepSchedule schedule;
  while (true) {
    const int burst = NextBurst(k, running, L, best);
    if (burst == 0) return;
    int going[L];
    for (int l = 0; l < L; ++l) going[l] = running[l] ? 1 : 0;
    for (int step = 0; step < burst; ++step) {
      for (int l = 0; l < L; ++l) {
        going[l] &= !IsOutside(zr[l], zi[l], bailout);
        k[l] += going[l];
        IterateOrbit(zr[l], zi[l], cr[l], ci[l]);
      }
    }
    for (int l = 0; l < L; ++l) {
      if (running[l] && !going[l]) {
        running[l] = false;
        best = std::min(best, k[l]);
      } else if (IdenticalBits(zr[l], keptR[l]) && IdenticalBits(zi[l], keptI[l])) {
        running[l] = false;
      }
    }
    if (schedule.KeepNow()) {
      for (int l = 0; l < L; ++l) {
        keptR[l] = zr[l];
        keptI[l] = zi[l];
      }
    }
  }
}

}  // namespace

template <typename T>
int ProbeBorder(const ProbeView<T>& view, int best) {
  SampledBorder<T> border(view, best);
  const int sampled = static_cast<int>(border.counts.size());
  if constexpr (std::is_same<T, long double>::value) {
    for (int first = 0; first < sampled; first += kLongDoubleLanes) {
      ProbeGroupScalar(border, first, std::min(kLongDoubleLanes, sampled - first), view.bailout,
                       best);
    }
    return best;
  } else {
    return ProbeBestLanes(ProbeLanes<T>{border.zr.data(), border.zi.data(), border.cr.data(),
                                        border.ci.data(), border.counts.data(), sampled,
                                        view.bailout},
                          best);
  }
}

template <typename T>
int FreshViewVisIter(int width, int height, const T* cRe, const T* cIm, int limit) {
  const int best = ProbeBorder(ProbeView<T>{width, height, cRe, cIm, T(kBailout)}, limit);
  return best == limit ? 0 : best;
}

template <typename T>
int MandelModel<T>::GetVisIter(int limit) {
  const int known = std::min(limit, LowestEscapedCount(alive, iterCount, PixelCount()));
  const int best =
      ProbeBorder(ProbeView<T>{width, height, cRe, cIm, bailout, zRe, zIm, iterCount}, known);
  return best == limit ? 0 : best;
}

template int ProbeBorder(const ProbeView<float>&, int);
template int ProbeBorder(const ProbeView<double>&, int);
template int ProbeBorder(const ProbeView<long double>&, int);
template int FreshViewVisIter(int, int, const float*, const float*, int);
template int FreshViewVisIter(int, int, const double*, const double*, int);
template int FreshViewVisIter(int, int, const long double*, const long double*, int);
template int MandelModel<float>::GetVisIter(int);
template int MandelModel<double>::GetVisIter(int);
template int MandelModel<long double>::GetVisIter(int);
#endif  // HWY_ONCE
