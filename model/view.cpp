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

char PrecisionFor(int width, int height, const Position& view, int floatBits, int doubleBits) {
  const long double qRe = (view.spanRe / view.centerRe) / static_cast<long double>(width);
  const long double qIm = (view.spanIm / view.centerIm) / static_cast<long double>(height);
  // The smaller of the two; a NaN makes the comparison fail and leaves qIm.
  const double m = static_cast<double>(qIm > qRe ? qRe : qIm);
  if (m > std::pow(2.0, -floatBits)) return 'f';
  if (m > std::pow(2.0, -doubleBits)) return 'd';
  return 'l';
}
