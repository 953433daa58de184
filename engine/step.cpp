// Step: one tested iteration for every alive pixel that is not ahead of the view.
//
// float and double rows run in vector lanes, built for every x86-64 vector unit and
// dispatched at run time; a row's last columns, fewer than a vector, and long double go
// pixel by pixel through the same rule (StepOnce in engine/orbit.h), so each pixel's
// arithmetic is the scalar sequence to the bit.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/step.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <omp.h>

#include <climits>
#include <cstring>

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

template <typename T>
void StepPixel(const LaneRow<T>& row, int column, int curIter) {
  if (row.alive[column] == 0 || row.iterCount[column] > curIter) return;
  T zr = row.zRe[column];
  T zi = row.zIm[column];
  int32_t k = row.iterCount[column];
  if (!StepOnce(zr, zi, k, row.cRe[column], row.ci, row.bailout)) {
    row.alive[column] = 0;
    return;
  }
  row.zIm[column] = zi;
  row.zRe[column] = zr;
  row.iterCount[column] = k;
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

}  // namespace HWY_NAMESPACE
}  // namespace lane_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lane_kernels {
HWY_EXPORT(StepRowF32);
HWY_EXPORT(StepRowF64);
}  // namespace lane_kernels

void StepRowLanes(const LaneRow<float>& row, int curIter) {
  HWY_DYNAMIC_DISPATCH(lane_kernels::StepRowF32)(row, curIter);
}
void StepRowLanes(const LaneRow<double>& row, int curIter) {
  HWY_DYNAMIC_DISPATCH(lane_kernels::StepRowF64)(row, curIter);
}

namespace {

template <typename T>
void StepRows(MandelModel<T>& engine, const ThreadRows& rows) {
  if constexpr (kVectorLanes<T>) {
    rows.ForEach([&](int row) { StepRowLanes(RowOf(engine, row), engine.curIter); });
    return;
  }
  // The arrays in locals: stores through them could otherwise alias the engine's fields,
  // which the loop would then reload for every pixel.
  const int width = engine.width;
  const int curIter = engine.curIter;
  const T bailout = engine.bailout;
  const T* const cRe = engine.cRe;
  rows.ForEach([&](int row) {
    const T ci = engine.cIm[row];
    const long long base = static_cast<long long>(row) * width;
    T* const zRe = engine.zRe + base;
    T* const zIm = engine.zIm + base;
    uint8_t* const alive = engine.alive + base;
    int32_t* const counts = engine.iterCount + base;
    for (int column = 0; column < width; ++column) {
      if (alive[column] == 0) {
        // Runs of escaped pixels, most of a view outside the set, go by eight at a time.
        uint64_t next;
        while (column + 9 <= width && (std::memcpy(&next, alive + column + 1, sizeof next), next == 0))
          column += 8;
        continue;
      }
      int32_t count = counts[column];
      if (count > curIter) continue;
      T zr = zRe[column];
      T zi = zIm[column];
      if (!StepOnce(zr, zi, count, cRe[column], ci, bailout)) {
        alive[column] = 0;
        continue;
      }
      zIm[column] = zi;
      zRe[column] = zr;
      counts[column] = count;
    }
  });
}

}  // namespace

template <typename T>
void MandelModel<T>::Step() {
#pragma omp parallel num_threads(TeamSize())
  StepRows(*this, ThreadRows(height, omp_get_num_threads(), omp_get_thread_num()));

  if (targetIter <= curIter) targetIter = 0;
  // Saturates rather than overflowing the int; no key can step that far.
  if (curIter < INT_MAX) ++curIter;
}

template void MandelModel<float>::Step();
template void MandelModel<double>::Step();
template void MandelModel<long double>::Step();
#endif  // HWY_ONCE
