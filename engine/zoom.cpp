// Zoom: scales the view about its centre. By exactly 2 or 0.5, on sides that are
// multiples of four, every kept pixel lands where its c is unchanged to the bit (doubling
// the span and the integer offset are both exact), so its work stays valid.

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/mandel_model.h"
#include "engine/view_change_team.h"
#include "engine/round_robin_rows.h"

namespace {

// The rescale paths split each side into quarters.
constexpr int kQuarters = 4;

// Scratch copy of width/2 x height/2 pixels, cell (j, i) at j + i * columns. Left
// uninitialised: every cell is written before it is read, by the thread that owns its row.
template <typename T>
struct QuarterGrid {
  int columns, rows;
  std::unique_ptr<T[]> zRe, zIm;
  std::unique_ptr<uint8_t[]> alive;
  std::unique_ptr<int32_t[]> iterCount;

  QuarterGrid(int columns_, int rows_)
      : columns(columns_),
        rows(rows_),
        zRe(new T[static_cast<size_t>(columns_) * rows_]),
        zIm(new T[static_cast<size_t>(columns_) * rows_]),
        alive(new uint8_t[static_cast<size_t>(columns_) * rows_]),
        iterCount(new int32_t[static_cast<size_t>(columns_) * rows_]) {}
};

template <typename T>
void CopyToCell(QuarterGrid<T>& grid, int cell, const MandelModel<T>& engine, int pixel) {
  grid.zRe[cell] = engine.zRe[pixel];
  grid.zIm[cell] = engine.zIm[pixel];
  grid.alive[cell] = engine.alive[pixel];
  grid.iterCount[cell] = engine.iterCount[pixel];
}

template <typename T>
void CopyFromCell(MandelModel<T>& engine, int pixel, const QuarterGrid<T>& grid, int cell) {
  engine.zRe[pixel] = grid.zRe[cell];
  engine.zIm[pixel] = grid.zIm[cell];
  engine.alive[pixel] = grid.alive[cell];
  engine.iterCount[pixel] = grid.iterCount[cell];
}

// count consecutive pixels from pixel to count consecutive cells from cell, or back.
template <typename T>
void CopyRunToGrid(QuarterGrid<T>& grid, int cell, const MandelModel<T>& engine, int pixel,
                   int count) {
  std::copy_n(engine.zRe + pixel, count, grid.zRe.get() + cell);
  std::copy_n(engine.zIm + pixel, count, grid.zIm.get() + cell);
  std::copy_n(engine.alive + pixel, count, grid.alive.get() + cell);
  std::copy_n(engine.iterCount + pixel, count, grid.iterCount.get() + cell);
}

template <typename T>
void CopyRunFromGrid(MandelModel<T>& engine, int pixel, const QuarterGrid<T>& grid, int cell,
                     int count) {
  std::copy_n(grid.zRe.get() + cell, count, engine.zRe + pixel);
  std::copy_n(grid.zIm.get() + cell, count, engine.zIm + pixel);
  std::copy_n(grid.alive.get() + cell, count, engine.alive + pixel);
  std::copy_n(grid.iterCount.get() + cell, count, engine.iterCount + pixel);
}

// One thread's part of a rescale: it fills its rows of the quarter grid from the old
// view, waits until every thread has (a new row may take a cell that another thread
// read), then resets its rows of the new view and writes their kept pixels.
template <typename T>
void RescaleRows(MandelModel<T>& e, QuarterGrid<T>& grid, bool zoomOut, int threads, int thread) {
  const int width = e.width, columns = grid.columns;
  const int left = width / kQuarters, top = e.height / kQuarters;
  ThreadRows(grid.rows, threads, thread).ForEach([&](int i) {
    if (zoomOut) {
      for (int j = 0; j < columns; ++j) CopyToCell(grid, j + i * columns, e, 2 * i * width + 2 * j);
    } else {
      CopyRunToGrid(grid, i * columns, e, (top + i) * width + left, columns);
    }
  });
#pragma omp barrier
  ThreadRows(e.height, threads, thread).ForEach([&](int row) {
    const int first = row * width;
    e.ResetRun(first, width);
    if (zoomOut) {
      if (row >= top && row < top + grid.rows)
        CopyRunFromGrid(e, first + left, grid, (row - top) * columns, columns);
    } else if (row % 2 == 0) {
      // Only escaped pixels are final; anything still alive restarts from count 0.
      const int cells = row / 2 * columns;
      for (int j = 0; j < columns; ++j) {
        if (grid.alive[cells + j] == 0) CopyFromCell(e, first + 2 * j, grid, cells + j);
      }
    }
    std::memset(e.dirty + first, 1, static_cast<size_t>(width));
  });
}

}  // namespace

template <typename T>
void MandelModel<T>::Zoom(float factor) {
  spanRe = spanRe * factor;
  spanIm = spanIm * factor;
  const bool zoomOut = factor == 2.0f;
  if (!ZoomKeepsWork(factor)) {
    Clear();
    return;
  }

  QuarterGrid<T> grid(width / 2, height / 2);
  MapPixelsToPlane();
  targetIter = curIter;
  curIter = 0;
  forceRepaint = 1;
#pragma omp parallel num_threads(ViewChangeTeam(PixelCount()))
  RescaleRows(*this, grid, zoomOut, omp_get_num_threads(), omp_get_thread_num());
}

template void MandelModel<float>::Zoom(float);
template void MandelModel<double>::Zoom(float);
template void MandelModel<long double>::Zoom(float);
