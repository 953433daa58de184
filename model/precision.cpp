#include "model/precision.h"

#include <algorithm>
#include <cmath>

#include "model/view.h"

namespace {

// Where a hardware type stops telling neighbouring pixels apart: a pixel spacing below
// 2^-bits of the centre's larger coordinate (its significand less four bits, so that a
// pixel stays at least sixteen units in the last place of the centre), or a view whose
// height is only some twenty units in the last place of 1, where the orbit's values near
// 1 round as coarsely as the pixels lie apart whatever the centre.
struct Resolution {
  int bits;
  long double smallestScale;
};
constexpr Resolution kFloatResolution{20, 1e-6L};
constexpr Resolution kDoubleResolution{49, 2e-15L};
constexpr Resolution kLongDoubleResolution{60, 1e-18L};

bool TellsApart(const Resolution& resolution, const Position& view, int width, int height) {
  const long double magnitude = std::max(std::fabs(view.centerRe), std::fabs(view.centerIm));
  return !(PixelSpacing(view, width, height) < std::ldexp(magnitude, -resolution.bits) ||
           std::fabs(ScaleOf(view)) < resolution.smallestScale);
}

// The explorer's rule: qRe and qIm are one pixel relative to each signed coordinate of
// the centre, in long double; the smaller (qIm when either is NaN) decides, in double.
Precision WindowHardware(const Position& view, int width, int height, int floatBits, int doubleBits) {
  const long double qRe = (view.spanRe / view.centerRe) / static_cast<long double>(width);
  const long double qIm = (view.spanIm / view.centerIm) / static_cast<long double>(height);
  const double m = static_cast<double>(qIm > qRe ? qRe : qIm);
  if (m > std::pow(2.0, -floatBits)) return Precision::kFloat;
  if (m > std::pow(2.0, -doubleBits)) return Precision::kDouble;
  return Precision::kLongDouble;
}

}  // namespace

Precision PrecisionFor(PrecisionRule rule, const Position& view, int width, int height, Precision finest,
                       int floatBits, int doubleBits) {
  const bool deep = finest == Precision::kDeep && !TellsApart(kLongDoubleResolution, view, width, height);
  if (rule == PrecisionRule::kWindow) {
    return deep ? Precision::kDeep : WindowHardware(view, width, height, floatBits, doubleBits);
  }
  if (TellsApart(kFloatResolution, view, width, height)) return Precision::kFloat;
  if (TellsApart(kDoubleResolution, view, width, height)) return Precision::kDouble;
  return deep ? Precision::kDeep : Precision::kLongDouble;
}

long double PixelSpacing(const Position& view, int width, int height) {
  return std::min(std::fabs(view.spanRe) / static_cast<long double>(width),
                  std::fabs(view.spanIm) / static_cast<long double>(height));
}

char EngineLetter(Precision precision) {
  switch (precision) {
    case Precision::kFloat:
      return 'f';
    case Precision::kDouble:
      return 'd';
    case Precision::kLongDouble:
      return 'l';
    case Precision::kDeep:
      break;
  }
  return kDeepLetter;
}

const char* PrecisionName(Precision precision) {
  switch (precision) {
    case Precision::kFloat:
      return "float";
    case Precision::kDouble:
      return "double";
    case Precision::kLongDouble:
      return "long double";
    case Precision::kDeep:
      break;
  }
  return "deep";
}
