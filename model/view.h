#pragma once
// What every shell needs to turn a centre and a scale into a view (model/precision.h says
// which arithmetic that view asks for).

#include "model/position.h"

// The view centred on (centerRe, centerIm) with spanIm = scale * 2.5 and
// spanRe = spanIm * width / height, all in long double and in that order.
Position ViewAt(long double centerRe, long double centerIm, long double scale, int width, int height);

// The scale that ViewAt was given for this view: spanIm / 2.5.
long double ScaleOf(const Position& view);
