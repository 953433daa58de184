// Pan: moves the view by whole pixels and keeps the state of every pixel that stays in
// the window.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/mandel_model.h"
#include "engine/pixel_mapping.h"
#include "engine/pan_shift.h"
#include "engine/view_change_team.h"
#include "engine/round_robin_rows.h"

namespace {

// What a pan does to the pixel arrays, in whole pixels.
struct PanPlan {
  int sx, sy;
  int bandFirst, bandEnd;  // the rows that come into view, reset over the full width
};

// Row `to` receives the kept columns of row `from`, moved sx columns to the left (the
// same row when sy = 0, when the columns overlap).
template <typename T>
void MoveRow(MandelModel<T>& e, int sx, int to, int from) {
  const int kept = e.width - std::abs(sx);
  const long long src = static_cast<long long>(from) * e.width + std::max(sx, 0);
  const long long dst = static_cast<long long>(to) * e.width + std::max(-sx, 0);
  std::memmove(e.zRe + dst, e.zRe + src, static_cast<size_t>(kept) * sizeof(T));
  std::memmove(e.zIm + dst, e.zIm + src, static_cast<size_t>(kept) * sizeof(T));
  std::memmove(e.alive + dst, e.alive + src, static_cast<size_t>(kept));
  std::memmove(e.iterCount + dst, e.iterCount + src, static_cast<size_t>(kept) * sizeof(int32_t));
}

// A row in its final place: reset where it came into view, and marked.
template <typename T>
void FinishRow(MandelModel<T>& e, const PanPlan& plan, int row) {
  const int first = row * e.width;
  if (row >= plan.bandFirst && row < plan.bandEnd) {
    e.ResetRun(first, e.width);
  } else if (plan.sx > 0) {
    e.ResetRun(first + e.width - plan.sx, plan.sx);
  } else if (plan.sx < 0) {
    e.ResetRun(first, -plan.sx);
  }
  std::memset(e.dirty + first, 1, static_cast<size_t>(e.width));
}

// One thread's part of the pan, with no barrier. Row y receives row y + sy, so the rows
// fall into |sy| independent chains, y, y + sy, y + 2 sy, ..., each walked in the
// direction of the move so that every row is read before it is overwritten; the chains
// are dealt round-robin. With sy = 0 every row is a chain of its own.
template <typename T>
void PanRows(MandelModel<T>& e, const PanPlan& plan, int threads, int thread) {
  const int sy = plan.sy;
  if (sy == 0) {
    ThreadRows(e.height, threads, thread).ForEach([&](int row) {
      if (plan.sx != 0) MoveRow(e, plan.sx, row, row);
      FinishRow(e, plan, row);
    });
    return;
  }
  for (int chain = thread; chain < std::abs(sy); chain += threads) {
    for (int row = sy > 0 ? chain : e.height - 1 - chain;; row += sy) {
      const int from = row + sy;
      const bool kept = from >= 0 && from < e.height;  // else the row is in the band
      if (kept) MoveRow(e, plan.sx, row, from);
      FinishRow(e, plan, row);
      if (!kept) break;
    }
  }
}

}  // namespace

template <typename T>
void MandelModel<T>::Pan(float dx, float dy) {
  const AxisShift shiftRe = ShiftFor(dx, width);
  const AxisShift shiftIm = ShiftFor(dy, height);
  centerRe = centerRe + spanRe * static_cast<long double>(shiftRe.fraction);
  centerIm = centerIm + spanIm * static_cast<long double>(shiftIm.fraction);
  if (shiftRe.keepsNothing || shiftIm.keepsNothing) {
    MovePixels(0, 0, true);
  } else {
    MovePixels(shiftRe.pixels, shiftIm.pixels, false);
  }
}

template <typename T>
void MandelModel<T>::PanPixels(int sx, int sy) {
  // The new centre is the old view's c of the pixel sx, sy from the centre, in long
  // double: the mapping's own formula, so the moved pixels keep their c exactly.
  centerRe = MapToPlane<long double>(spanRe, sx, width, centerRe);
  centerIm = MapToPlane<long double>(spanIm, sy, height, centerIm);
  const bool keepsNothing = sx <= -width || sx >= width || sy <= -height || sy >= height;
  MovePixels(keepsNothing ? 0 : sx, keepsNothing ? 0 : sy, keepsNothing);
}

template <typename T>
void MandelModel<T>::MovePixels(int sx, int sy, bool keepsNothing) {
  MapPixelsToPlane();
  PanPlan plan{0, 0, 0, height};
  if (!keepsNothing) {
    plan.sx = sx;
    plan.sy = sy;
    plan.bandFirst = plan.sy > 0 ? height - plan.sy : 0;
    plan.bandEnd = plan.sy > 0 ? height : -plan.sy;
  }
#pragma omp parallel num_threads(ViewChangeTeam(PixelCount()))
  PanRows(*this, plan, omp_get_num_threads(), omp_get_thread_num());

  targetIter = std::max(targetIter, curIter);
  curIter = 0;
  forceRepaint = 1;
}

template void MandelModel<float>::Pan(float, float);
template void MandelModel<double>::Pan(float, float);
template void MandelModel<long double>::Pan(float, float);
template void MandelModel<float>::PanPixels(int, int);
template void MandelModel<double>::PanPixels(int, int);
template void MandelModel<long double>::PanPixels(int, int);
template void MandelModel<float>::MovePixels(int, int, bool);
template void MandelModel<double>::MovePixels(int, int, bool);
template void MandelModel<long double>::MovePixels(int, int, bool);
