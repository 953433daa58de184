// The five colour functions share one HSV-style computation and differ only in where
// they put its four values; arctan2 gives the renderer its hue.

#include "render/colors.h"

#include <algorithm>
#include <cmath>

#include "render/convert.h"
#include "render/placement.h"
#include "render/schemes.h"

namespace {

// The four values of the shared computation, and the shift that selects the sextant's
// field. Single precision throughout.
struct Shades {
  float p;
  float q;
  float t;
  float v;
  uint32_t fieldShift;
};

// Where the sextant's field starts: three bits per sextant, the count taken modulo 32 as
// x86-64's shifts take it. A NaN or out-of-range h6 truncates to 0x80000000, whose triple
// is 0x80000000 again, so a NaN hue reads sextant 0's fields.
uint32_t FieldShift(float h6) {
  return (kBitsPerField * static_cast<uint32_t>(TruncateToInt32(h6))) % kShiftWidth;
}

Shades Shade(float hue, float saturation, float value) {
  const float h6 = 6.0f * hue;
  const float f = h6 - std::floor(h6);
  const float scaled = 255.0f * value;
  return Shades{(1.0f - saturation) * scaled, (1.0f - saturation * f) * scaled,
                (1.0f - (1.0f - f) * saturation) * scaled, scaled, FieldShift(h6)};
}

// The low 8 bits of x truncated toward zero: 256 becomes 0, -1 becomes 255.
uint32_t LowByte(float x) { return static_cast<uint32_t>(TruncateToInt32(x)) & 0xFFu; }

// x's low byte placed in the byte that the constant's field names (the field mod 4).
uint32_t PlaceByte(uint32_t constant, uint32_t fieldShift, float x) {
  const uint32_t byte = (constant >> fieldShift) & 3u;
  return LowByte(x) << (8u * byte);
}

// blue_ice keeps p, q and t whole (negatives raised to 0) and shifts by bits.
uint32_t PlaceBits(uint32_t constant, uint32_t fieldShift, uint32_t x) {
  return x << ((constant >> fieldShift) & kBitShiftMask);
}

// x raised to 0 if negative, then truncated to unsigned 32 bits. Clamping the 64-bit
// truncation at 0 gives the same for every x, NaN included, and compiles to a select.
uint32_t RaisedToUnsigned(float x) {
  return static_cast<uint32_t>(std::max<int64_t>(TruncateToInt64(x), 0));
}

// The colour of the scheme in this row of the table, its constants known at compile time.
template <int Row>
Uint32 SchemeColor(float hue, float saturation, float value) {
  static_assert(Row >= 0, "a colour function without a row in the scheme table");
  constexpr const ColorScheme& scheme = kSchemes[Row];
  constexpr const Placement& at = scheme.placement;
  const Shades shades = Shade(hue, saturation, value);
  if constexpr (scheme.painter == LanePainter::kBits) {
    return PlaceBits(at.p, shades.fieldShift, RaisedToUnsigned(shades.p)) |
           PlaceBits(at.q, shades.fieldShift, RaisedToUnsigned(shades.q)) |
           PlaceBits(at.t, shades.fieldShift, RaisedToUnsigned(shades.t)) |
           PlaceBits(at.v, shades.fieldShift, LowByte(shades.v));
  } else {
    return PlaceByte(at.p, shades.fieldShift, shades.p) | PlaceByte(at.q, shades.fieldShift, shades.q) |
           PlaceByte(at.t, shades.fieldShift, shades.t) | PlaceByte(at.v, shades.fieldShift, shades.v);
  }
}

}  // namespace

Uint32 realHSVtoRGB(SDL_PixelFormat*, float hue, float saturation, float value) {
  return SchemeColor<SchemeNamed("hsv")>(hue, saturation, value);
}

Uint32 rainbow_sherbet(SDL_PixelFormat*, float hue, float saturation, float value) {
  return SchemeColor<SchemeNamed("rainbow_sherbet")>(hue, saturation, value);
}

Uint32 yellow_custard(SDL_PixelFormat*, float hue, float saturation, float value) {
  return SchemeColor<SchemeNamed("yellow_custard")>(hue, saturation, value);
}

Uint32 circus(SDL_PixelFormat*, float hue, float saturation, float value) {
  return SchemeColor<SchemeNamed("circus")>(hue, saturation, value);
}

Uint32 blue_ice(SDL_PixelFormat*, float hue, float saturation, float value) {
  return SchemeColor<SchemeNamed("blue_ice")>(hue, saturation, value);
}

// r is the unsigned angle from the positive real axis in units of 45 degrees, exact at
// every multiple of 45 and monotonic between; only the final scaling is in double.
template <typename F>
F arctan2(F y, F x) {
  if (y == F(0)) return x < F(0) ? F(0) : F(0.5);
  const F a = std::fabs(y);
  F r = x < F(0) ? F(3) - (x + a) / (a - x) : F(1) - (x - a) / (x + a);
  if (y < F(0)) r = -r;
  return static_cast<F>(0.125 * static_cast<double>(r) + 0.5);
}

template float arctan2<float>(float, float);
