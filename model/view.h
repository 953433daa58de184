#pragma once
// What every shell needs to turn a centre and a scale into a view, and to know which
// engine that view asks for.

#include "model/position.h"

// Mantissa bits trusted in float and in double by the precision rule.
constexpr int kFloatBits = 22;
constexpr int kDoubleBits = 52;

// The view centred on (centerRe, centerIm) with spanIm = scale * 2.5 and
// spanRe = spanIm * width / height, all in long double and in that order.
Position ViewAt(long double centerRe, long double centerIm, long double scale, int width, int height);

// The scale that ViewAt was given for this view: spanIm / 2.5.
long double ScaleOf(const Position& view);

// The precision letter the view needs at this size: 'f', 'd' or 'l'. A pixel that is
// large compared with the centre's coordinates is served by a coarser type; the sign is
// kept, so a centre with a negative coordinate always asks for 'l'.
char PrecisionFor(int width, int height, const Position& view, int floatBits = kFloatBits,
                  int doubleBits = kDoubleBits);
