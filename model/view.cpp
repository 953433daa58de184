#include "model/view.h"

#include <cmath>

namespace {

// At scale 1 the view is this high in the complex plane.
constexpr long double kSpanPerScale = 2.5L;

}  // namespace

Position ViewAt(long double centerRe, long double centerIm, long double scale, int width, int height) {
  Position view;
  view.centerRe = centerRe;
  view.centerIm = centerIm;
  view.spanIm = scale * kSpanPerScale;
  view.spanRe = view.spanIm * static_cast<long double>(width) / static_cast<long double>(height);
  return view;
}

long double ScaleOf(const Position& view) { return view.spanIm / kSpanPerScale; }
