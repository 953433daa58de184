// Zoom: scales the view about its centre. By exactly 2 or 0.5, on sides that are
// multiples of four, every kept pixel lands where its c is unchanged to the bit (doubling
// the span and the integer offset are both exact), so its work stays valid.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/mandel_model.h"

namespace {

// The rescale paths split each side into quarters.
constexpr int kQuarters = 4;

// Scratch copy of width/2 x height/2 pixels, cell (j, i) at j + i * columns.
template <typename T>
struct QuarterGrid {
  int columns;
  std::vector<T> zRe, zIm;
  std::vector<uint8_t> alive;
  std::vector<int32_t> iterCount;

  QuarterGrid(int columns_, int rows)
      : columns(columns_),
        zRe(static_cast<size_t>(columns_) * rows),
        zIm(static_cast<size_t>(columns_) * rows),
        alive(static_cast<size_t>(columns_) * rows),
        iterCount(static_cast<size_t>(columns_) * rows) {}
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
  std::copy_n(engine.zRe + pixel, count, grid.zRe.begin() + cell);
  std::copy_n(engine.zIm + pixel, count, grid.zIm.begin() + cell);
  std::copy_n(engine.alive + pixel, count, grid.alive.begin() + cell);
  std::copy_n(engine.iterCount + pixel, count, grid.iterCount.begin() + cell);
}

template <typename T>
void CopyRunFromGrid(MandelModel<T>& engine, int pixel, const QuarterGrid<T>& grid, int cell,
                     int count) {
  std::copy_n(grid.zRe.begin() + cell, count, engine.zRe + pixel);
  std::copy_n(grid.zIm.begin() + cell, count, engine.zIm + pixel);
  std::copy_n(grid.alive.begin() + cell, count, engine.alive + pixel);
  std::copy_n(grid.iterCount.begin() + cell, count, engine.iterCount + pixel);
}

}  // namespace

template <typename T>
void MandelModel<T>::Zoom(float factor) {
  spanRe = spanRe * factor;
  spanIm = spanIm * factor;
  const bool zoomOut = factor == 2.0f;
  const bool zoomIn = factor == 0.5f;
  if (!(zoomOut || zoomIn) || width % kQuarters != 0 || height % kQuarters != 0) {
    Clear();
    return;
  }

  const int columns = width / 2;
  const int rows = height / 2;
  const int left = width / kQuarters;
  const int top = height / kQuarters;
  QuarterGrid<T> grid(columns, rows);
  MapPixelsToPlane();
  targetIter = curIter;
  curIter = 0;
  forceRepaint = 1;

  const int pixels = PixelCount();
  if (zoomOut) {
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) CopyToCell(grid, j + i * columns, *this, 2 * i * width + 2 * j);
    }
    for (int p = 0; p < pixels; ++p) ResetPixel(p);
    for (int i = 0; i < rows; ++i) CopyRunFromGrid(*this, (top + i) * width + left, grid, i * columns, columns);
  } else {
    for (int i = 0; i < rows; ++i) CopyRunToGrid(grid, i * columns, *this, (top + i) * width + left, columns);
    for (int p = 0; p < pixels; ++p) ResetPixel(p);
    // Only escaped pixels are final; anything still alive restarts from count 0.
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        const int cell = j + i * columns;
        if (grid.alive[cell] == 0) CopyFromCell(*this, 2 * i * width + 2 * j, grid, cell);
      }
    }
  }
  std::memset(dirty, 1, static_cast<size_t>(pixels));
}

template void MandelModel<float>::Zoom(float);
template void MandelModel<double>::Zoom(float);
template void MandelModel<long double>::Zoom(float);
