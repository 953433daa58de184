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
#include "render/schemes.h"

template <typename T>
class MandelModel;

// The engine's marks that a painting pass writes: a pixel found outside is marked escaped
// (alive 0), and an escaped pixel, once painted, is left clean (dirty 0). The pass reads
// everything else of the engine and writes nothing else.
struct PaintMarks {
  uint8_t* alive;
  uint8_t* dirty;
};

// What one painting pass reads, shared and read-only while the rows are painted; only the
// surface and the marks are written, each thread its own rows.
template <typename T>
struct LanePass {
  const MandelModel<T>* engine;
  PaintMarks marks;
  Uint8* pixels;
  int pitch;
  int columns;  // columns that exist both in the engine and on the surface
  bool force;
  const ColorScheme* scheme;   // the current colour function's row
  const float* escapedValues;  // the value of an escaped pixel of count n, for n below
  int32_t escapedValueCount;   // this; at least one entry
};

// Paints row r from column 0 on in whole vectors, as the pixel-by-pixel body would, and
// returns the first column left to that body (a multiple of four; 0 where the processor
// has no vector unit worth using). pass.scheme must not be null.
int PaintRowLanes(const LanePass<float>& pass, int r);
int PaintRowLanes(const LanePass<double>& pass, int r);
int PaintRowLanes(const LanePass<long double>& pass, int r);

// The lanes' hue and colour on plain arrays, n entries: out[i] = the scheme's colour
// function at (arctan2(y[i], x[i]), saturation[i], value[i]). For comparing every lane with the
// scalar functions.
void ShadeLanes(const ColorScheme& scheme, const float* y, const float* x, const float* saturation,
                const float* value, Uint32* out, size_t n);

// The name of the vector unit the painting lanes run on, e.g. "AVX3" (AVX-512).
const char* PaintLaneTargetName();
