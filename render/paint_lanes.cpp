// The painting lanes, compiled for each target by Highway's foreach_target and dispatched
// at run time. Every lane computes what the pixel-by-pixel body computes, branches
// replaced by selects; a lane that is not to be painted keeps its surface word and marks.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/paint_lanes.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/mandel_model.h"
#include "render/escaped_values.h"
#include "render/paint_lanes.h"
#include "render/placement.h"
#include "render/schemes.h"

HWY_BEFORE_NAMESPACE();
namespace paint_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The portable fallbacks' conversions clamp where x86-64's give infinity or the
// "indefinite" integer; there the pixel-by-pixel body paints every pixel.
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
#define MANDELSCOPE_PAINT_LANES 1
#else
#define MANDELSCOPE_PAINT_LANES 0
#endif

#if MANDELSCOPE_PAINT_LANES
using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using DH = hn::Half<DF>;
using DD = hn::Rebind<double, DH>;  // doubles for half the float lanes
using D8 = hn::Rebind<uint8_t, DI>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;
using VD = hn::Vec<DD>;
using MF = hn::Mask<DF>;
using MI = hn::Mask<DI>;

constexpr size_t kMaxLanes = hn::MaxLanes(DF());

// The lower and upper halves of the float lanes in double, and back, rounding to nearest.
HWY_INLINE VD Lower(VF v) { return hn::PromoteTo(DD(), hn::LowerHalf(DH(), v)); }
HWY_INLINE VD Upper(VF v) { return hn::PromoteTo(DD(), hn::UpperHalf(DH(), v)); }
HWY_INLINE VF Join(VD lower, VD upper) {
  return hn::Combine(DF(), hn::DemoteTo(DH(), upper), hn::DemoteTo(DH(), lower));
}

// x truncated toward zero as cvttss2si does: INT32_MIN for NaN and out of range.
HWY_INLINE VI TruncateToInt32(VF x) {
  const DF df;
  const DI di;
  const MF inRange = hn::And(x >= hn::Set(df, -2147483648.0f), x < hn::Set(df, 2147483648.0f));
  const VI truncated = hn::ConvertTo(di, hn::IfThenElseZero(inRange, x));
  return hn::IfThenElse(hn::RebindMask(di, inRange), truncated, hn::Set(di, INT32_MIN));
}

HWY_INLINE VU LowByte(VF x) {
  const DU du;
  return hn::And(hn::BitCast(du, TruncateToInt32(x)), hn::Set(du, 0xFFu));
}

// x raised to 0 if negative, then the low 32 bits of its 64-bit truncation: 0 for NaN and
// from 2^63 on. From 2^31 on x is a whole number, its mantissa shifted into place.
HWY_INLINE VU RaisedToUnsigned(VF x) {
  const DF df;
  const DI di;
  const DU du;
  const VF twoTo31 = hn::Set(df, 2147483648.0f);
  const MF small = hn::And(x >= hn::Zero(df), x < twoTo31);
  const VU smallValue = hn::BitCast(du, hn::ConvertTo(di, hn::IfThenElseZero(small, x)));
  const MF large = hn::And(x >= twoTo31, x < hn::Set(df, 9223372036854775808.0f));
  const VU bits = hn::BitCast(du, x);
  const VU mantissa = hn::Or(hn::And(bits, hn::Set(du, 0x7FFFFFu)), hn::Set(du, 0x800000u));
  const VI shift = hn::BitCast(di, hn::Sub(hn::ShiftRight<23>(bits), hn::Set(du, 127u + 23u)));
  const MI shiftFits = shift < hn::Set(di, 32);  // 8 to 39 bits for the large ones
  const VU shifted = hn::Shl(mantissa, hn::And(hn::BitCast(du, shift), hn::Set(du, 31u)));
  const VU largeValue = hn::IfThenElseZero(
      hn::And(hn::RebindMask(du, large), hn::RebindMask(du, shiftFits)), shifted);
  return hn::IfThenElse(hn::RebindMask(du, small), smallValue, largeValue);
}

// x's low byte in the byte that the constant's field names (the field mod 4).
HWY_INLINE VU PlaceByte(uint32_t constant, VU fieldShift, VF x) {
  const DU du;
  const VU byte = hn::And(hn::Shr(hn::Set(du, constant), fieldShift), hn::Set(du, 3u));
  return hn::Shl(LowByte(x), hn::ShiftLeft<3>(byte));
}

// blue_ice's shift in bits, from the constant.
HWY_INLINE VU PlaceBits(uint32_t constant, VU fieldShift, VU x) {
  const DU du;
  return hn::Shl(x, hn::And(hn::Shr(hn::Set(du, constant), fieldShift), hn::Set(du, kBitShiftMask)));
}

// The colour functions: the shared computation, then each value placed by its constant.
HWY_INLINE VU Color(const ColorScheme& scheme, VF hue, VF saturation, VF value) {
  const DF df;
  const DU du;
  const VF one = hn::Set(df, 1.0f);
  const VF h6 = hn::Mul(hn::Set(df, 6.0f), hue);
  const VF f = hn::Sub(h6, hn::Floor(h6));
  // Three bits per sextant, the count taken modulo 32, as in the scalar functions.
  const VU fieldShift = hn::And(hn::Mul(hn::BitCast(du, TruncateToInt32(h6)), hn::Set(du, kBitsPerField)),
                                hn::Set(du, kShiftWidth - 1));
  const VF scaled = hn::Mul(hn::Set(df, 255.0f), value);
  const VF p = hn::Mul(hn::Sub(one, saturation), scaled);
  const VF q = hn::Mul(hn::Sub(one, hn::Mul(saturation, f)), scaled);
  const VF t = hn::Mul(hn::Sub(one, hn::Mul(hn::Sub(one, f), saturation)), scaled);
  const Placement& at = scheme.placement;
  if (scheme.painter == LanePainter::kBits) {
    return hn::Or(hn::Or(PlaceBits(at.p, fieldShift, RaisedToUnsigned(p)),
                         PlaceBits(at.q, fieldShift, RaisedToUnsigned(q))),
                  hn::Or(PlaceBits(at.t, fieldShift, RaisedToUnsigned(t)),
                         PlaceBits(at.v, fieldShift, LowByte(scaled))));
  }
  return hn::Or(hn::Or(PlaceByte(at.p, fieldShift, p), PlaceByte(at.q, fieldShift, q)),
                hn::Or(PlaceByte(at.t, fieldShift, t), PlaceByte(at.v, fieldShift, scaled)));
}

// arctan2(y, x): the unsigned angle in units of 45 degrees from whichever side of the
// imaginary axis the point is on, signed like y, scaled in double.
HWY_INLINE VF Hue(VF y, VF x) {
  const DF df;
  const DD dd;
  const VF zero = hn::Zero(df);
  const VF a = hn::Abs(y);
  const MF left = x < zero;
  const VF fromLeft = hn::Sub(hn::Set(df, 3.0f), hn::Div(hn::Add(x, a), hn::Sub(a, x)));
  const VF fromRight = hn::Sub(hn::Set(df, 1.0f), hn::Div(hn::Sub(x, a), hn::Add(x, a)));
  VF r = hn::IfThenElse(left, fromLeft, fromRight);
  r = hn::IfThenElse(y < zero, hn::Neg(r), r);
  const VD eighth = hn::Set(dd, 0.125);
  const VD half = hn::Set(dd, 0.5);
  const VF angle = Join(hn::Add(hn::Mul(eighth, Lower(r)), half), hn::Add(hn::Mul(eighth, Upper(r)), half));
  const VF onAxis = hn::IfThenElse(left, zero, hn::Set(df, 0.5f));
  return hn::IfThenElse(y == zero, onAxis, angle);
}

// m, the hue's arguments and both saturations of one vector of pixels, each step in the
// precision T gives it.
struct Orbits {
  VF m, x, y, insideSaturation, escapedSaturation;
};

HWY_INLINE Orbits LoadOrbits(const MandelModel<float>& e, const uint8_t*, int i, MI) {
  const DF df;
  const VF zr = hn::LoadU(df, e.zRe + i);
  const VF zi = hn::LoadU(df, e.zIm + i);
  const VF m = hn::Add(hn::Mul(zr, zr), hn::Mul(zi, zi));
  const VF one = hn::Set(df, 1.0f);
  const VF radius = hn::Set(df, e.escapeRadius);
  return Orbits{m, zr, zi, hn::Sub(one, hn::Mul(m, radius)),
                hn::Sub(one, hn::Div(hn::Sub(hn::Sqrt(m), radius), radius))};
}

HWY_INLINE Orbits LoadOrbits(const MandelModel<double>& e, const uint8_t*, int i, MI) {
  const DD dd;
  const int upper = i + static_cast<int>(hn::Lanes(dd));
  const VD zrLow = hn::LoadU(dd, e.zRe + i), zrHigh = hn::LoadU(dd, e.zRe + upper);
  const VD ziLow = hn::LoadU(dd, e.zIm + i), ziHigh = hn::LoadU(dd, e.zIm + upper);
  const VF m = Join(hn::Add(hn::Mul(zrLow, zrLow), hn::Mul(ziLow, ziLow)),
                    hn::Add(hn::Mul(zrHigh, zrHigh), hn::Mul(ziHigh, ziHigh)));
  const VD one = hn::Set(dd, 1.0);
  const VD radius = hn::Set(dd, e.escapeRadius);
  const VF s = hn::Sqrt(m);
  return Orbits{m, Join(zrLow, zrHigh), Join(ziLow, ziHigh),
                Join(hn::Sub(one, hn::Mul(Lower(m), radius)), hn::Sub(one, hn::Mul(Upper(m), radius))),
                Join(hn::Sub(one, hn::Div(hn::Sub(Lower(s), radius), radius)),
                     hn::Sub(one, hn::Div(hn::Sub(Upper(s), radius), radius)))};
}

// long double has no lanes: m and the hue's arguments run pixel by pixel on the x87 unit,
// only for the pixels to paint. The inside saturation 1 - 2m is the same in single
// precision: m is a float, so 2m is exact and 1 - 2m is exact in extended precision unless
// 2m < 2^-40, where both round to 1. Only escaped pixels, few in a frame, need extended
// precision for theirs.
HWY_INLINE Orbits LoadOrbits(const MandelModel<long double>& e, const uint8_t* aliveMarks, int i,
                              MI paint) {
  const DF df;
  const DI di;
  HWY_ALIGN int32_t painted[kMaxLanes];
  hn::Store(hn::VecFromMask(di, paint), di, painted);
  HWY_ALIGN float m[kMaxLanes], x[kMaxLanes], y[kMaxLanes], escaped[kMaxLanes];
  const long double radius = e.escapeRadius;
  const float bailout = static_cast<float>(e.bailout);
  // Locals, so the stores to the lane arrays cannot make the loop reload the engine's fields.
  const long double* const zRe = e.zRe + i;
  const long double* const zIm = e.zIm + i;
  const uint8_t* const alive = aliveMarks + i;
  for (size_t lane = 0; lane < hn::Lanes(df); ++lane) {
    float modulus = 0.0f, re = 0.0f, im = 0.0f, saturation = 0.0f;
    if (painted[lane]) {
      const long double zr = zRe[lane];
      const long double zi = zIm[lane];
      modulus = static_cast<float>(zr * zr + zi * zi);
      re = static_cast<float>(zr);
      im = static_cast<float>(zi);
      if (!alive[lane] || modulus > bailout) {
        const long double s = std::sqrt(modulus);
        saturation = static_cast<float>(1.0L - (s - radius) / radius);
      }
    }
    m[lane] = modulus;
    x[lane] = re;
    y[lane] = im;
    escaped[lane] = saturation;
  }
  const VF modulus = hn::Load(df, m);
  VF inside;
  if (radius == 2.0L) {
    inside = hn::Sub(hn::Set(df, 1.0f), hn::Mul(modulus, hn::Set(df, 2.0f)));
  } else {  // not a power of two: 2m would not be exact
    HWY_ALIGN float saturation[kMaxLanes];
    for (size_t lane = 0; lane < hn::Lanes(df); ++lane)
      saturation[lane] = static_cast<float>(1.0L - static_cast<long double>(m[lane]) * radius);
    inside = hn::Load(df, saturation);
  }
  return Orbits{modulus, hn::Load(df, x), hn::Load(df, y), inside, hn::Load(df, escaped)};
}

// The lanes to paint: every pixel of a group of four holding a dirty one after a move,
// otherwise the dirty pixels that are not ahead of the view.
template <typename T>
HWY_INLINE MI PaintMask(const LanePass<T>& pass, int i, VI dirty, VI counts) {
  const DI di;
  if (!pass.force) {
    return hn::AndNot(counts > hn::Set(di, pass.engine->curIter), dirty != hn::Zero(di));
  }
  HWY_ALIGN int32_t groups[kMaxLanes];
  for (size_t group = 0; group < hn::Lanes(di); group += 4) {
    uint32_t marks;
    std::memcpy(&marks, pass.marks.dirty + i + group, sizeof marks);
    for (size_t lane = group; lane < group + 4; ++lane) groups[lane] = marks != 0;
  }
  return hn::Load(di, groups) != hn::Zero(di);
}

// True when any of the count (4, 8 or 16) marks from first on is set: clean stretches of
// a row are passed over a machine word at a time.
HWY_INLINE bool AnyMarked(const uint8_t* first, int count) {
  uint64_t any = 0;
  for (int k = 0; k < count; k += 8) {
    uint64_t word = 0;
    std::memcpy(&word, first + k, count - k < 8 ? 4 : 8);
    any |= word;
  }
  return any != 0;
}

template <typename T>
int PaintRow(const LanePass<T>& pass, int r) {
  const DF df;
  const DI di;
  const DU du;
  const DD dd;
  const D8 d8;
  const MandelModel<T>& e = *pass.engine;
  uint8_t* const aliveMarks = pass.marks.alive;
  uint8_t* const dirtyMarks = pass.marks.dirty;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const int full = pass.columns / lanes * lanes;
  const int base = r * e.width;
  Uint32* out = reinterpret_cast<Uint32*>(pass.pixels + static_cast<ptrdiff_t>(r) * pass.pitch);
  const VF bailout = hn::Set(df, static_cast<float>(e.bailout));
  // A copy, so the stores to the marks cannot make the loop reload the scheme.
  const ColorScheme scheme = *pass.scheme;
  for (int k = 0; k < full; k += lanes) {
    const int i = base + k;
    if (!AnyMarked(dirtyMarks + i, lanes)) continue;  // whichever the pass, nothing to paint
    const VI dirty = hn::PromoteTo(di, hn::LoadU(d8, dirtyMarks + i));
    const VI counts = hn::LoadU(di, e.iterCount + i);
    const MI paint = PaintMask(pass, i, dirty, counts);
    if (hn::AllFalse(di, paint)) continue;
    const VI alive = hn::PromoteTo(di, hn::LoadU(d8, aliveMarks + i));
    const Orbits orbits = LoadOrbits(e, aliveMarks, i, paint);
    const MF outside = orbits.m > bailout;  // the escape test, done early
    const MF escaped = hn::Or(hn::RebindMask(df, alive == hn::Zero(di)), outside);
    const VF saturation = hn::IfThenElse(escaped, orbits.escapedSaturation, orbits.insideSaturation);
    const VD minusHalf = hn::Set(dd, -0.5), one = hn::Set(dd, 1.0);
    const VF insideValue = Join(hn::Add(hn::Mul(Lower(orbits.m), minusHalf), one),
                                hn::Add(hn::Mul(Upper(orbits.m), minusHalf), one));
    const MI inTable = hn::And(counts > hn::Set(di, -1), counts < hn::Set(di, pass.escapedValueCount));
    VF escapedValue = hn::GatherIndex(df, pass.escapedValues, hn::IfThenElseZero(inTable, counts));
    const MF paintF = hn::RebindMask(df, paint);
    const MF missing = hn::AndNot(hn::RebindMask(df, inTable), hn::And(escaped, paintF));
    if (!hn::AllFalse(df, missing)) {  // counts beyond the table, computed here
      HWY_ALIGN float values[kMaxLanes];
      HWY_ALIGN int32_t lanesMissing[kMaxLanes];
      hn::Store(escapedValue, df, values);
      hn::Store(hn::VecFromMask(di, hn::RebindMask(di, missing)), di, lanesMissing);
      for (int lane = 0; lane < lanes; ++lane)
        if (lanesMissing[lane]) values[lane] = EscapedValue(e.iterCount[i + lane]);
      escapedValue = hn::Load(df, values);
    }
    const VF value = hn::IfThenElse(escaped, escapedValue, insideValue);
    const VU color = Color(scheme, Hue(orbits.y, orbits.x), saturation, value);
    hn::BlendedStore(color, hn::RebindMask(du, paint), du, out + k);
    // A painted pixel found outside has escaped; a painted escaped one is left alone.
    const MI outsideI = hn::RebindMask(di, outside);
    const MI escapedI = hn::RebindMask(di, escaped);
    hn::StoreU(hn::DemoteTo(d8, hn::IfThenZeroElse(hn::And(paint, outsideI), alive)), d8, aliveMarks + i);
    hn::StoreU(hn::DemoteTo(d8, hn::IfThenZeroElse(hn::And(paint, escapedI), dirty)), d8, dirtyMarks + i);
  }
  return full;
}

#else

template <typename T>
int PaintRow(const LanePass<T>&, int) {
  return 0;
}

#endif  // MANDELSCOPE_PAINT_LANES

int PaintRowF32(const LanePass<float>& pass, int r) { return PaintRow(pass, r); }
int PaintRowF64(const LanePass<double>& pass, int r) { return PaintRow(pass, r); }
int PaintRowF80(const LanePass<long double>& pass, int r) { return PaintRow(pass, r); }

void Shade(const ColorScheme& scheme, const float* y, const float* x, const float* saturation,
           const float* value, Uint32* out, size_t n) {
  size_t i = 0;
#if MANDELSCOPE_PAINT_LANES
  const DF df;
  const DU du;
  for (const size_t lanes = hn::Lanes(df); i + lanes <= n; i += lanes) {
    const VU color32 = Color(scheme, Hue(hn::LoadU(df, y + i), hn::LoadU(df, x + i)),
                             hn::LoadU(df, saturation + i), hn::LoadU(df, value + i));
    hn::StoreU(color32, du, out + i);
  }
#endif
  for (; i < n; ++i) out[i] = scheme.function(nullptr, arctan2(y[i], x[i]), saturation[i], value[i]);
}

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

#undef MANDELSCOPE_PAINT_LANES

}  // namespace HWY_NAMESPACE
}  // namespace paint_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace paint_lanes {
HWY_EXPORT(PaintRowF32);
HWY_EXPORT(PaintRowF64);
HWY_EXPORT(PaintRowF80);
HWY_EXPORT(Shade);
HWY_EXPORT(TargetName);
}  // namespace paint_lanes

int PaintRowLanes(const LanePass<float>& pass, int r) {
  return HWY_DYNAMIC_DISPATCH(paint_lanes::PaintRowF32)(pass, r);
}
int PaintRowLanes(const LanePass<double>& pass, int r) {
  return HWY_DYNAMIC_DISPATCH(paint_lanes::PaintRowF64)(pass, r);
}
int PaintRowLanes(const LanePass<long double>& pass, int r) {
  return HWY_DYNAMIC_DISPATCH(paint_lanes::PaintRowF80)(pass, r);
}
void ShadeLanes(const ColorScheme& scheme, const float* y, const float* x, const float* saturation,
                const float* value, Uint32* out, size_t n) {
  HWY_DYNAMIC_DISPATCH(paint_lanes::Shade)(scheme, y, x, saturation, value, out, n);
}
const char* PaintLaneTargetName() { return HWY_DYNAMIC_DISPATCH(paint_lanes::TargetName)(); }
#endif  // HWY_ONCE
