// Perturbed double pixels with derivatives in vector lanes (see perturb_lanes.h).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "deep/perturb_lanes.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "deep/perturb_lanes.h"
#include "deep/perturb_pixel.h"

HWY_BEFORE_NAMESPACE();
namespace deep_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Enough room for the widest unit's lanes.
constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);

// The lanes' state in memory between vector runs, where the scalar loop can reach single lanes.
// Load and Store need the alignment, and the counters are 64 bits wide to match double lane for
// lane. pixel is the column in the row, or -1 for a resting lane.
struct Lanes {
  HWY_ALIGN double zr[kMaxLanes], zi[kMaxLanes], dr[kMaxLanes], di[kMaxLanes], largest[kMaxLanes];
  HWY_ALIGN double cr[kMaxLanes];
  HWY_ALIGN int64_t m[kMaxLanes], n[kMaxLanes], pixel[kMaxLanes];
};

// Whether the pixel's next pass is more than the lanes do (a rebase, then a plain step or
// a skip): the lanes' own test, which decides; this one only keeps a lane in the scalar
// loop while it holds.
inline bool NeedsMoreThanAStep(const DeepLaneRow& row, const deep_pixel::PixelState<double>& p) {
  constexpr double kSquareFloor = std::numeric_limits<double>::min() / std::numeric_limits<double>::epsilon();
  if (p.n >= row.limit) return true;
  const double fr = row.orbit[2 * p.m] + p.zr, fi = row.orbit[2 * p.m + 1] + p.zi;
  const double full = fr * fr + fi * fi, zz = p.zr * p.zr + p.zi * p.zi;
  return full > 4 || !(zz >= kSquareFloor);
}

#if HWY_TARGET != HWY_SCALAR
// The values Z(at[k]) of the orbit side by side as pairs, real then imaginary, for
// k < MaxLanes(dp) / 2: two 128-bit loads where a gather would load each part alone.
template <class DP>
HWY_INLINE hn::Vec<DP> Pairs(DP dp, const double* orbit, const int64_t* at) {
  if constexpr (hn::MaxLanes(DP()) <= 2) {
    return hn::LoadU(dp, orbit + 2 * at[0]);
  } else {
    const hn::Half<DP> half;
    return hn::Combine(dp, Pairs(half, orbit, at + hn::MaxLanes(DP()) / 4), Pairs(half, orbit, at));
  }
}
#endif

void PerturbRow(const DeepLaneRow& row) {
  const hn::ScalableTag<double> d;
  const hn::RebindToSigned<decltype(d)> di;
  using V = hn::Vec<decltype(d)>;
  using VI = hn::Vec<decltype(di)>;
  const size_t lanes = hn::Lanes(d);
  const int last = row.length - 1;
  const DeepLaneSkips* skips = row.skips != nullptr ? row.laneSkips : nullptr;
  constexpr double kSquareFloor = std::numeric_limits<double>::min() / std::numeric_limits<double>::epsilon();

  Lanes s;
  int next = 0;
  // Lane l takes the row's next pixel, or rests at m = 0 when there is none.
  const auto start = [&](size_t l) {
    s.zr[l] = s.zi[l] = s.dr[l] = s.di[l] = s.largest[l] = 0;
    s.m[l] = s.n[l] = 0;
    s.pixel[l] = next < row.width ? next : -1;
    s.cr[l] = next < row.width ? row.cRe[next] : 0;
    if (next < row.width) ++next;
  };
  for (size_t l = 0; l < lanes; ++l) start(l);

  const V two = hn::Set(d, 2.0), four = hn::Set(d, 4.0), floor = hn::Set(d, kSquareFloor);
  const V unit = hn::Set(d, row.unit), ci = hn::Set(d, row.ci);
  const V startR = hn::Set(d, row.orbit[0]), startI = hn::Set(d, row.orbit[1]);  // Z(0)
  const VI one = hn::Set(di, 1), zeroI = hn::Zero(di), lastV = hn::Set(di, last), limit = hn::Set(di, row.limit);
  // Z(1), where every lane that rebases goes next.
  const int afterRebase = std::min(1, last);
  const V oneR = hn::Set(d, row.orbit[2 * afterRebase]), oneI = hn::Set(d, row.orbit[2 * afterRebase + 1]);
  // No lane at least this far from 0 can skip, wherever its m.
  const V anyRadius = hn::Set(d, skips != nullptr ? skips->largestRadius : 0.0);
  for (;;) {
    V zr = hn::Load(d, s.zr), zi = hn::Load(d, s.zi), dr = hn::Load(d, s.dr), dI = hn::Load(d, s.di);
    V largest = hn::Load(d, s.largest);
    const V cr = hn::Load(d, s.cr);
    VI m = hn::Load(di, s.m), n = hn::Load(di, s.n);
    const auto active = hn::RebindMask(d, hn::Gt(hn::Load(di, s.pixel), hn::Set(di, -1)));
    if (hn::AllFalse(d, active)) return;
    hn::Mask<decltype(d)> event;
    // Z(m) for this pass. Each pass loads Z(m + 1) as it starts, where a lane goes next
    // unless it rebases (then to m = 1) or skips (gathered again), so that no load of Z
    // waits on the pass's tests.
    V bigR = hn::GatherIndex(d, row.orbit, hn::Add(m, m));
    V bigI = hn::GatherIndex(d, row.orbit + 1, hn::Add(m, m));
    // Passes until a lane needs more than the lanes do; that pass is left to the scalar
    // loop for that lane, and to the next entry here for the others. Where every lane
    // has a pixel (all but a row's last few passes), no lane's state needs keeping.
    const auto passes = [&](auto allActive) {
      constexpr bool kAll = decltype(allActive)::value;
      const auto only = [&](auto mask, auto within) {
        if constexpr (kAll) {
          return within;
        } else {
          return hn::And(mask, within);
        }
      };
      const auto keep = [&](auto mask, auto updated, auto kept) {
        if constexpr (kAll) {
          return updated;
        } else {
          return hn::IfThenElse(mask, updated, kept);
        }
      };
      for (;;) {
        const VI ahead = hn::Min(hn::Add(m, one), lastV);
#if HWY_TARGET == HWY_SCALAR
        const V aheadR = hn::GatherIndex(d, row.orbit, hn::Add(ahead, ahead));
        const V aheadI = hn::GatherIndex(d, row.orbit + 1, hn::Add(ahead, ahead));
#else
        HWY_ALIGN int64_t aheadAt[kMaxLanes];
        hn::Store(ahead, di, aheadAt);
        const V low = Pairs(d, row.orbit, aheadAt), high = Pairs(d, row.orbit, aheadAt + lanes / 2);
        const V aheadR = hn::ConcatEven(d, high, low), aheadI = hn::ConcatOdd(d, high, low);
#endif
        const V fr = hn::Add(bigR, zr), fi = hn::Add(bigI, zi);
        const V full = hn::Add(hn::Mul(fr, fr), hn::Mul(fi, fi));
        const V zz = hn::Add(hn::Mul(zr, zr), hn::Mul(zi, zi));
        // The limit, an escape, or a delta whose square is too small (or undefined) for the
        // plain compare go to the scalar loop.
        auto e = hn::Or(hn::RebindMask(d, hn::Not(hn::Gt(limit, n))), hn::Gt(full, four));
        e = hn::Or(e, hn::Not(hn::Ge(zz, floor)));
        event = hn::And(e, active);
        // Nothing of this pass is done yet, so every lane keeps its state.
        if (!hn::AllFalse(d, event)) break;
        const auto step = active;
        // A rebase, as the scalar loop's: z becomes W and m restarts at 0, where Z(0) and no
        // skip give the plain step below.
        const auto rebase = only(step, hn::Or(hn::RebindMask(d, hn::Eq(m, lastV)), hn::Lt(full, zz)));
        zr = hn::IfThenElse(rebase, fr, zr);
        zi = hn::IfThenElse(rebase, fi, zi);
        bigR = hn::IfThenElse(rebase, startR, bigR);
        bigI = hn::IfThenElse(rebase, startI, bigI);
        m = hn::IfThenZeroElse(hn::RebindMask(di, rebase), m);
        // The longest valid skip, found from the shortest up lane by lane, for the few lanes
        // within their first level's radius (0 where m has no level; those radii are
        // gathered only where a lane lies within the largest of them): a block of 2^j steps
        // is valid only where the one of 2^(j-1) at the same m is (its radius is at most
        // that one's, it ends no later, and so does its last step beside the limit), so the
        // number of valid levels is the level the scalar loop finds from the top.
        VI level = zeroI, entry = zeroI;
        // The one lane that skips, where only one does: its entry and where it lands.
        int64_t skipCount = 0, skipEntry = 0, skipTo = 0;
        const V size = hn::Add(hn::Abs(zr), hn::Abs(zi));
        if (skips != nullptr && !hn::AllFalse(d, only(step, hn::Lt(size, anyRadius)))) {
          const auto candidate = only(step, hn::Lt(size, hn::GatherIndex(d, skips->radiusFrom.data(), m)));
          if (!hn::AllFalse(d, candidate)) {
            HWY_ALIGN double sizes[kMaxLanes];
            HWY_ALIGN int64_t at[kMaxLanes], counts[kMaxLanes], levels[kMaxLanes], entries[kMaxLanes];
            HWY_ALIGN uint8_t candidates[kMaxLanes / 8 + 8];
            hn::Store(size, d, sizes);
            hn::Store(m, di, at);
            hn::Store(n, di, counts);
            hn::StoreMaskBits(d, candidate, candidates);
            for (size_t l = 0; l < lanes; ++l) {
              levels[l] = entries[l] = 0;
              if ((candidates[l / 8] >> (l % 8) & 1) == 0) continue;
              const int64_t first = skips->first[static_cast<size_t>(at[l])];
              const int64_t top = first & ((int64_t{1} << DeepLaneSkips::kLevelBits) - 1);
              const int64_t lowest = first >> DeepLaneSkips::kLevelBits;
              const int64_t room = row.limit - counts[l];  // above 0: the lane steps
              int64_t valid = 0;
              while (valid < top && (room >> (valid + 1)) != 0 &&
                     sizes[l] < skips->radius[static_cast<size_t>(lowest + valid)]) {
                ++valid;
              }
              levels[l] = valid;
              entries[l] = lowest;
              if (valid > 0) {
                ++skipCount;
                skipEntry = lowest + valid - 1;
                skipTo = at[l] + (int64_t{1} << valid);
              }
            }
            level = hn::Load(di, levels);
            entry = hn::Load(di, entries);
          }
        }
        const auto skipI = hn::Gt(level, zeroI);
        // D' = 2 W D' + unit, then z' = (2 Z + z) z + c: the scalar loop's plain step.
        V ndr = hn::Add(hn::Mul(two, hn::Sub(hn::Mul(fr, dr), hn::Mul(fi, dI))), unit);
        V ndi = hn::Mul(two, hn::Add(hn::Mul(fr, dI), hn::Mul(fi, dr)));
        V squared = hn::Add(hn::Mul(ndr, ndr), hn::Mul(ndi, ndi));
        const V tr = hn::Add(hn::Mul(two, bigR), zr), ti = hn::Add(hn::Mul(two, bigI), zi);
        V nzr = hn::Add(hn::Sub(hn::Mul(tr, zr), hn::Mul(ti, zi)), cr);
        V nzi = hn::Add(hn::Add(hn::Mul(tr, zi), hn::Mul(ti, zr)), ci);
        VI advance = one;
        // The next pass's Z(m): m + 1's, or Z(1) after a rebase.
        bigR = hn::IfThenElse(rebase, oneR, aheadR);
        bigI = hn::IfThenElse(rebase, oneI, aheadI);
        if (!hn::AllFalse(di, skipI)) {
          // The skip's z' = A z + B c and D' = A D' + B unit, its bound maxA |D'| + maxB unit.
          const auto skip = hn::RebindMask(d, skipI);
          // Most passes that skip do so in one lane, which takes its entry's values in every
          // lane (only its own are kept); more lanes gather theirs.
          V ar, ai, br, bi, maxA, maxB, toR, toI;
          advance = hn::IfThenElse(skipI, one << level, one);
          if (skipCount == 1) {
            const size_t k = static_cast<size_t>(skipEntry);
            ar = hn::Set(d, skips->ar[k]);
            ai = hn::Set(d, skips->ai[k]);
            br = hn::Set(d, skips->br[k]);
            bi = hn::Set(d, skips->bi[k]);
            maxA = hn::Set(d, skips->maxA[k]);
            maxB = hn::Set(d, skips->maxB[k]);
            toR = hn::Set(d, row.orbit[2 * skipTo]);
            toI = hn::Set(d, row.orbit[2 * skipTo + 1]);
          } else {
            const VI at = hn::IfThenElseZero(skipI, hn::Add(entry, hn::Sub(level, one)));
            ar = hn::GatherIndex(d, skips->ar.data(), at);
            ai = hn::GatherIndex(d, skips->ai.data(), at);
            br = hn::GatherIndex(d, skips->br.data(), at);
            bi = hn::GatherIndex(d, skips->bi.data(), at);
            maxA = hn::GatherIndex(d, skips->maxA.data(), at);
            maxB = hn::GatherIndex(d, skips->maxB.data(), at);
            // A skip ends within the orbit, where the next pass's Z(m) is gathered again.
            const VI to = hn::IfThenElseZero(skipI, hn::Add(m, advance));
            toR = hn::GatherIndex(d, row.orbit, hn::Add(to, to));
            toI = hn::GatherIndex(d, row.orbit + 1, hn::Add(to, to));
          }
          const V sr = hn::Add(hn::Sub(hn::Mul(ar, zr), hn::Mul(ai, zi)), hn::Sub(hn::Mul(br, cr), hn::Mul(bi, ci)));
          const V si = hn::Add(hn::Add(hn::Mul(ar, zi), hn::Mul(ai, zr)), hn::Add(hn::Mul(br, ci), hn::Mul(bi, cr)));
          const V bound = hn::Add(hn::Mul(maxA, hn::Add(hn::Abs(dr), hn::Abs(dI))), hn::Mul(maxB, unit));
          const V sdr = hn::Add(hn::Sub(hn::Mul(ar, dr), hn::Mul(ai, dI)), hn::Mul(br, unit));
          const V sdi = hn::Add(hn::Add(hn::Mul(ar, dI), hn::Mul(ai, dr)), hn::Mul(bi, unit));
          nzr = hn::IfThenElse(skip, sr, nzr);
          nzi = hn::IfThenElse(skip, si, nzi);
          ndr = hn::IfThenElse(skip, sdr, ndr);
          ndi = hn::IfThenElse(skip, sdi, ndi);
          squared = hn::IfThenElse(skip, hn::Mul(bound, bound), squared);
          bigR = hn::IfThenElse(skip, toR, bigR);
          bigI = hn::IfThenElse(skip, toI, bigI);
        }
        V nl = hn::IfThenElse(hn::Gt(squared, largest), squared, largest);
        nl = hn::IfThenElse(hn::IsNaN(squared), squared, nl);
        zr = keep(step, nzr, zr);
        zi = keep(step, nzi, zi);
        dr = keep(step, ndr, dr);
        dI = keep(step, ndi, dI);
        largest = keep(step, nl, largest);
        const auto stepI = hn::RebindMask(di, step);
        m = keep(stepI, hn::Add(m, advance), m);
        n = keep(stepI, hn::Add(n, advance), n);
      }
    };
    if (hn::AllTrue(d, active)) {
      passes(std::true_type());
    } else {
      passes(std::false_type());
    }
    hn::Store(zr, d, s.zr);
    hn::Store(zi, d, s.zi);
    hn::Store(dr, d, s.dr);
    hn::Store(dI, d, s.di);
    hn::Store(largest, d, s.largest);
    hn::Store(m, di, s.m);
    hn::Store(n, di, s.n);
    HWY_ALIGN uint8_t events[kMaxLanes];
    hn::StoreMaskBits(d, event, events);
    for (size_t l = 0; l < lanes; ++l) {
      if ((events[l / 8] >> (l % 8) & 1) == 0) continue;
      deep_pixel::PixelState<double> pixel;
      pixel.zr = s.zr[l];
      pixel.zi = s.zi[l];
      pixel.d.dr = s.dr[l];
      pixel.d.di = s.di[l];
      pixel.d.maxSquared = s.largest[l];
      pixel.m = static_cast<int>(s.m[l]);
      pixel.n = s.n[l];
      deep_pixel::PixelResult<double> result;
      // The lane keeps to the scalar loop while its passes need more than the lanes do.
      bool done = false;
      do {
        done = deep_pixel::AdvancePixel<double, true>(row.orbit, last, row.skips, s.cr[l], row.ci, row.limit,
                                                      row.unit, pixel, result);
      } while (!done && NeedsMoreThanAStep(row, pixel));
      if (done) {
        const size_t k = static_cast<size_t>(s.pixel[l]);
        row.counts[k] = result.count;
        row.zRe[k] = result.zr;
        row.zIm[k] = result.zi;
        row.dRe[k] = result.dr;
        row.dIm[k] = result.di;
        if (row.largest != nullptr) row.largest[k] = result.maxSquared;
        row.certain[k] = CountIsCertain(result.maxSquared, kCertaintyRoundoff<double>,
                                        StepsTaken(result.count, row.limit), row.cReExact[k], row.ciExact,
                                        row.bits, row.unit)
                             ? 1
                             : 0;
        start(l);
      } else {
        s.zr[l] = pixel.zr;
        s.zi[l] = pixel.zi;
        s.dr[l] = pixel.d.dr;
        s.di[l] = pixel.d.di;
        s.largest[l] = pixel.d.maxSquared;
        s.m[l] = pixel.m;
        s.n[l] = pixel.n;
      }
    }
  }
}

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace deep_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
DeepLaneSkips::DeepLaneSkips(const SkipTable<double>& table, int orbitLength) {
  const size_t length = static_cast<size_t>(std::max(orbitLength, 1));
  first.assign(length, 0);
  radiusFrom.assign(length, 0);
  const size_t entries = table.EntryCount();
  for (std::vector<double>* field : {&radius, &ar, &ai, &br, &bi, &maxA, &maxB}) field->reserve(entries + 1);
  // Entry 0 is read by lanes that take no skip.
  for (std::vector<double>* field : {&radius, &ar, &ai, &br, &bi, &maxA, &maxB}) field->push_back(0);
  for (size_t m = 1; m < length; ++m) {
    const size_t offset = m - 1;
    const size_t at = radius.size();
    int64_t levels = 0;
    // Level j's entry k starts at m = 1 + k 2^j; levels that do not start at m, or whose
    // block ends past the orbit, end the run (no higher one can start there either).
    for (int j = 1; j <= table.LevelCount(); ++j) {
      const SkipLevel<double>& level = table.Level(j);
      if ((offset & ((size_t{1} << j) - 1)) != 0 || (offset >> j) >= level.size()) break;
      const SkipCoefficients<double>& skip = level.coefficients[offset >> j];
      radius.push_back(level.radius[offset >> j]);
      ar.push_back(skip.ar);
      ai.push_back(skip.ai);
      br.push_back(skip.br);
      bi.push_back(skip.bi);
      maxA.push_back(skip.maxA);
      maxB.push_back(skip.maxB);
      ++levels;
    }
    first[m] = static_cast<int64_t>(at) << kLevelBits | levels;
    if (levels > 0) radiusFrom[m] = radius[at];
    largestRadius = std::max(largestRadius, radiusFrom[m]);
  }
}

namespace deep_lanes {
HWY_EXPORT(PerturbRow);
HWY_EXPORT(TargetName);
}  // namespace deep_lanes

// The version is chosen at run time from the targets that the CPU supports.
void PerturbRowLanes(const DeepLaneRow& row) { HWY_DYNAMIC_DISPATCH(deep_lanes::PerturbRow)(row); }

const char* DeepLaneTargetName() { return HWY_DYNAMIC_DISPATCH(deep_lanes::TargetName)(); }
#endif  // HWY_ONCE
