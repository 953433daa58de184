#pragma once
// The painting body in vector lanes: hue, saturation, value and the five colour functions
// for whole vectors of neighbouring pixels, compiled for every vector unit an x86-64
// processor may have and run on the widest one it has. Every lane does the plain IEEE
// operations of the pixel-by-pixel code (no FMA, floor as floorf, conversions as x86-64's
// truncating instructions), so each surface word is the one that code paints, to the bit.

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "render/colors.h"

template <typename T>
class MandelModel;

// The colour functions that have lanes; any other is painted pixel by pixel.
enum class LaneColor { kRealHSV, kRainbowSherbet, kYellowCustard, kCircus, kBlueIce, kNone };
LaneColor LaneColorOf(ColorFunc function);

// What one painting pass reads, shared and read-only while the rows are painted.
template <typename T>
struct LanePass {
  const MandelModel<T>* engine;
  Uint8* pixels;
  int pitch;
  int columns;  // columns that exist both in the engine and on the surface
  bool force;
  LaneColor color;
  const float* escapedValues;  // the value of an escaped pixel of count n, for n below
  int32_t escapedValueCount;   // this; at least one entry
};

// Paints row r from column 0 on in whole vectors, as the pixel-by-pixel body would, and
// returns the first column left to that body (a multiple of four; 0 where the processor
// has no vector unit worth using). pass.color must not be kNone.
int PaintRowLanes(const LanePass<float>& pass, int r);
int PaintRowLanes(const LanePass<double>& pass, int r);
int PaintRowLanes(const LanePass<long double>& pass, int r);

// The lanes' hue and colour on plain arrays, n entries: out[i] = the colour function of
// color at (arctan2(y[i], x[i]), saturation[i], value[i]). For comparing every lane with the
// scalar functions.
void ShadeLanes(LaneColor color, const float* y, const float* x, const float* saturation,
                const float* value, Uint32* out, size_t n);

// The name of the vector unit the painting lanes run on, e.g. "AVX3" (AVX-512).
const char* PaintLaneTargetName();
