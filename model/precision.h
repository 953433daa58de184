#pragma once
// The arithmetic a view is computed in, and the one rule that picks it for a view and a
// picture size. The explorer's facade keeps its own letters for its engines ('f', 'd',
// 'l'); everything else speaks of a Precision.

#include "model/position.h"

enum class Precision { kFloat, kDouble, kLongDouble, kDeep };

enum class PrecisionRule {
  // The explorer's choice: float, double or long double by the pixel's size relative to
  // each signed coordinate of the centre (so a centre with a negative coordinate gets long
  // double), and deep where long double can no longer tell neighbouring pixels apart.
  kWindow,
  // The fastest arithmetic that tells neighbouring pixels apart: float, then double, then
  // long double, then deep.
  kFastest,
};

// Mantissa bits trusted in float and in double by the window rule (the facade's
// floatBits and doubleBits).
constexpr int kFloatBits = 22;
constexpr int kDoubleBits = 52;

// The precision rule picks for view at width x height pixels. A caller without a deep
// engine passes finest = kLongDouble: the rule then never looks past long double.
Precision PrecisionFor(PrecisionRule rule, const Position& view, int width, int height,
                       Precision finest = Precision::kDeep, int floatBits = kFloatBits,
                       int doubleBits = kDoubleBits);

// The distance between neighbouring pixels of the view (positive): the smaller of the
// pixel's width and height.
long double PixelSpacing(const Position& view, int width, int height);

// The facade's letter of the deep engine.
constexpr char kDeepLetter = 'p';

// The facade's letter of an engine: 'f', 'd', 'l' or kDeepLetter.
char EngineLetter(Precision precision);

// "float", "double", "long double" or "deep".
const char* PrecisionName(Precision precision);
