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

// What MandelModel<T>(width, height, view).GetVisIter(limit) answers right after
// construction, using memory for one row and one strip of the sides.
template <typename T>
int ProbeWholeView(const Position& view, int width, int height, int limit) {
  int best = 0;
  auto take = [&best](int found) {
    if (found != 0 && (best == 0 || found < best)) best = found;
  };

  // The top and bottom rows, with every column the probe samples there. A one-row engine
  // samples its row in full, and its cRe is the whole view's: same width, span and centre.
  {
    MandelModel<T> line(width, 1, view.centerRe, view.centerIm, view.spanRe, view.spanIm);
    line.cIm[0] = MapLine<T>(view.spanIm, 0, height, view.centerIm);
    take(line.GetVisIter(limit));
    line.cIm[0] = MapLine<T>(view.spanIm, height - 1, height, view.centerIm);
    take(line.GetVisIter(limit));
  }

  // The first and last columns of the sampled rows between: a two-column engine samples
  // both columns of each of its sampled rows.
  const int columns = std::min(width, 2);
  for (int first = 0;; first += kProbeStripRows) {
    const int rows = std::min(kProbeStripRows + 1, height - first);
    MandelModel<T> strip(columns, rows, view.centerRe, view.centerIm, view.spanRe, view.spanIm);
    strip.cRe[0] = MapLine<T>(view.spanRe, 0, width, view.centerRe);
    strip.cRe[columns - 1] = MapLine<T>(view.spanRe, width - 1, width, view.centerRe);
    for (int r = 0; r < rows; ++r) strip.cIm[r] = MapLine<T>(view.spanIm, first + r, height, view.centerIm);
    take(strip.GetVisIter(limit));
    if (first + rows >= height) break;
  }
  return best;
}
