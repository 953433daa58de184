#pragma once
// The visible-iteration probe of a whole, freshly cleared view, found without holding the
// view's pixels: the engine's probe of the view's own column and row c values.

#include <vector>

#include "engine/pixel_mapping.h"
#include "engine/probe.h"
#include "model/position.h"

// What MandelModel<T>(width, height, view).GetVisIter(limit) answers right after
// construction.
template <typename T>
int ProbeWholeView(const Position& view, int width, int height, int limit) {
  std::vector<T> cRe(static_cast<size_t>(width)), cIm(static_cast<size_t>(height));
  for (int k = 0; k < width; ++k) cRe[k] = MapLine<T>(view.spanRe, k, width, view.centerRe);
  for (int r = 0; r < height; ++r) cIm[r] = MapLine<T>(view.spanIm, r, height, view.centerIm);
  return FreshViewVisIter(width, height, cRe.data(), cIm.data(), limit);
}
