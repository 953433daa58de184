#pragma once
// How far a pan moves along one axis, in whole pixels: shared by the engines that keep
// their pixels through a pan, so they all move by the same amount.

#include <cmath>

// The shift along one axis of size pixels, from a fraction of that size.
struct AxisShift {
  int pixels;      // whole pixels the content moves; 0 when keepsNothing
  float fraction;  // the fraction of the span the centre moves
  bool keepsNothing;  // a shift of the whole size or more: no pixel stays in view
};

// The product and the quotient are single precision and the shift truncates toward zero.
// A non-finite fraction does not move the axis, and a shift of the whole size or more is
// never converted to int, so no float-to-int conversion can go out of range.
inline AxisShift ShiftFor(float fraction, int size) {
  const float sizeF = static_cast<float>(size);
  const float product = fraction * sizeF;
  if (!std::isfinite(product)) return AxisShift{0, 0.0f, false};
  const float whole = std::trunc(product);
  if (std::fabs(whole) >= sizeF) return AxisShift{0, whole / sizeF, true};
  const int pixels = static_cast<int>(whole);
  return AxisShift{pixels, static_cast<float>(pixels) / sizeF, false};
}
