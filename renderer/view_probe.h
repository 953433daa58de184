#pragma once
// The visible-iteration probe of a whole, freshly cleared view, found without holding the
// view's pixels: the probe samples only the border, so the engine's own GetVisIter is run
// on a few small engines whose c values are exactly those of the sampled border pixels.

#include <algorithm>

#include "engine/mandel_model.h"
#include "engine/pixel_mapping.h"
#include "model/position.h"

// The probe samples every eighth row of the view, plus the last one.
constexpr int kProbeRowStride = 8;
// Rows per strip of the sides: a multiple of the stride, so each strip's own sampled rows
// are the whole view's, and each strip ends on a sampled row that the next one starts on.
constexpr int kProbeStripRows = kProbeRowStride * 512;

// What a fresh width x height engine whose column k has c real part columnC(k) and whose
// row r has c imaginary part rowC(r) answers to GetVisIter(limit), using memory for one
// row and one strip of the sides.
template <typename T, typename ColumnC, typename RowC>
int ProbeFreshView(int width, int height, ColumnC columnC, RowC rowC, int limit) {
  int best = 0;
  auto take = [&best](int found) {
    if (found != 0 && (best == 0 || found < best)) best = found;
  };

  // The top and bottom rows, with every column the probe samples there: a one-row engine
  // samples its row in full.
  {
    MandelModel<T> line(width, 1, 0, 0, 1, 1);
    for (int k = 0; k < width; ++k) line.cRe[k] = columnC(k);
    line.cIm[0] = rowC(0);
    take(line.GetVisIter(limit));
    line.cIm[0] = rowC(height - 1);
    take(line.GetVisIter(limit));
  }

  // The first and last columns of the sampled rows between: a two-column engine samples
  // both columns of each of its sampled rows.
  const int columns = std::min(width, 2);
  for (int first = 0;; first += kProbeStripRows) {
    const int rows = std::min(kProbeStripRows + 1, height - first);
    MandelModel<T> strip(columns, rows, 0, 0, 1, 1);
    strip.cRe[0] = columnC(0);
    strip.cRe[columns - 1] = columnC(width - 1);
    for (int r = 0; r < rows; ++r) strip.cIm[r] = rowC(first + r);
    take(strip.GetVisIter(limit));
    if (first + rows >= height) break;
  }
  return best;
}

// What MandelModel<T>(width, height, view).GetVisIter(limit) answers right after
// construction.
template <typename T>
int ProbeWholeView(const Position& view, int width, int height, int limit) {
  return ProbeFreshView<T>(
      width, height, [&](int k) { return MapLine<T>(view.spanRe, k, width, view.centerRe); },
      [&](int r) { return MapLine<T>(view.spanIm, r, height, view.centerIm); }, limit);
}
