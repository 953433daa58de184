// Pan: moves the view by whole pixels and keeps the state of every pixel that stays in
// the window.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/mandel_model.h"

namespace {

// The shift along one axis of size pixels, from a fraction of that size.
struct AxisShift {
  int pixels;      // whole pixels the content moves; 0 when keepsNothing
  float fraction;  // the fraction of the span the centre moves
  bool keepsNothing;  // a shift of the whole size or more: no pixel stays in view
};

// The product and the quotient are single precision and the shift truncates toward zero.
// A non-finite fraction does not move the axis, and a shift of the whole size or more is
// never converted to int, so no float-to-int conversion can go out of range.
AxisShift ShiftFor(float fraction, int size) {
  const float sizeF = static_cast<float>(size);
  const float product = fraction * sizeF;
  if (!std::isfinite(product)) return AxisShift{0, 0.0f, false};
  const float whole = std::trunc(product);
  if (std::fabs(whole) >= sizeF) return AxisShift{0, whole / sizeF, true};
  const int pixels = static_cast<int>(whole);
  return AxisShift{pixels, static_cast<float>(pixels) / sizeF, false};
}

// new[dst + i] = old[src + i] for i < len, every element read as it was before the move.
template <typename E>
void MoveLine(E* line, int src, int dst, int len) {
  std::memmove(line + dst, line + src, static_cast<size_t>(len) * sizeof(E));
}

}  // namespace

template <typename T>
void MandelModel<T>::Pan(float dx, float dy) {
  const AxisShift shiftRe = ShiftFor(dx, width);
  const AxisShift shiftIm = ShiftFor(dy, height);
  centerRe = centerRe + spanRe * static_cast<long double>(shiftRe.fraction);
  centerIm = centerIm + spanIm * static_cast<long double>(shiftIm.fraction);
  MapPixelsToPlane();

  const int pixels = PixelCount();
  if (shiftRe.keepsNothing || shiftIm.keepsNothing) {
    for (int i = 0; i < pixels; ++i) ResetPixel(i);
  } else {
    const int sx = shiftRe.pixels;
    const int sy = shiftIm.pixels;
    // One move along the whole line: the elements it puts in the wrong row are exactly
    // those of the strip and band that come into view, which are reset below.
    const int src = std::max(sx, 0) + std::max(sy, 0) * width;
    const int dst = std::max(-sx, 0) + std::max(-sy, 0) * width;
    const int len = (height - std::abs(sy)) * width - std::abs(sx);
    MoveLine(zRe, src, dst, len);
    MoveLine(zIm, src, dst, len);
    MoveLine(alive, src, dst, len);
    MoveLine(iterCount, src, dst, len);

    if (sx != 0) {
      const int firstColumn = sx > 0 ? width - sx : 0;
      const int lastColumn = sx > 0 ? width : -sx;
      for (int row = 0; row < height; ++row) {
        for (int column = firstColumn; column < lastColumn; ++column) ResetPixel(row * width + column);
      }
    }
    if (sy != 0) {
      const int firstRow = sy > 0 ? height - sy : 0;
      const int lastRow = sy > 0 ? height : -sy;
      for (int i = firstRow * width; i < lastRow * width; ++i) ResetPixel(i);
    }
  }

  targetIter = std::max(targetIter, curIter);
  curIter = 0;
  forceRepaint = 1;
  std::memset(dirty, 1, static_cast<size_t>(pixels));
}

template void MandelModel<float>::Pan(float, float);
template void MandelModel<double>::Pan(float, float);
template void MandelModel<long double>::Pan(float, float);
