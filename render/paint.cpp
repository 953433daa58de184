// Painting the engine's pixels into the window surface: every marked pixel that is due,
// or every pixel of a marked group after a move, in parallel over the rows.

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/mandel_model.h"
#include "engine/round_robin_rows.h"
#include "engine/team.h"
#include "render/continuous_colors.h"
#include "render/escaped_values.h"
#include "render/paint_lanes.h"

namespace {

// Clean rows are passed over with one test per group of this many pixels.
constexpr int kGroupSize = 4;

// What the painting body reads; everything here is shared and read-only in the region,
// apart from the surface and the marks, which each thread writes for its own rows.
template <typename T>
struct PaintPass {
  const MandelModel<T>& engine;
  PaintMarks marks;
  const EscapedValueTable& escapedValues;
  SDL_PixelFormat* format;
  Uint8* pixels;
  int pitch;
  int rows;     // rows that exist both in the engine and on the surface
  int columns;  // likewise for columns
  bool force;
  const LanePass<T>* lanes;  // the vector body, or null where the colours have no lanes
};

// The smooth colouring of pixel i, whose escape test is done: an escaped pixel by its
// smooth value, painted once; one that is still inside in the plain inside colour.
template <typename T>
Uint32 PaintContinuousPixel(const MandelModel<T>& engine, PaintMarks marks, int i) {
  const ContinuousColors& colors = *engine.continuous;
  Rgb color = colors.inside;
  if (!marks.alive[i]) {
    const int r = i / engine.width, k = i % engine.width;
    const EscapeValues values =
        ContinueEscape(engine.iterCount[i], engine.zRe[i], engine.zIm[i], engine.cRe[k], engine.cIm[r]);
    color = colors.gradient.At(colors.Position(values.nu));
    marks.dirty[i] = 0;
  }
  // Red in bits 16-23, as the window's surface and the colour functions have it.
  return Uint32{color.r} << 16 | Uint32{color.g} << 8 | color.b;
}

// Paints pixel i: the escape test on the single-precision m, then hue, saturation and
// value in the precisions the engine's T dictates. A pixel found outside is marked
// escaped, and an escaped pixel is painted once: those two marks are all it writes.
template <typename T>
Uint32 PaintPixel(const MandelModel<T>& engine, PaintMarks marks, const EscapedValueTable& escapedValues,
                  SDL_PixelFormat* format, int i) {
  const T zr = engine.zRe[i];
  const T zi = engine.zIm[i];
  const float m = static_cast<float>(zr * zr + zi * zi);
  if (m > engine.bailout) marks.alive[i] = 0;
  if (engine.continuous != nullptr) return PaintContinuousPixel(engine, marks, i);
  const float hue = arctan2(static_cast<float>(zi), static_cast<float>(zr));
  float saturation;
  float value;
  if (marks.alive[i]) {
    saturation = static_cast<float>(T(1) - static_cast<T>(m) * engine.escapeRadius);
    value = static_cast<float>(static_cast<double>(m) * -0.5 + 1.0);
  } else {
    const float s = std::sqrt(m);
    saturation = static_cast<float>(
        T(1) - (static_cast<T>(s) - engine.escapeRadius) / engine.escapeRadius);
    value = escapedValues(engine.iterCount[i]);
    marks.dirty[i] = 0;
  }
  return engine.colorFunc(format, hue, saturation, value);
}

// True when any of the count dirty marks from first on is set.
inline bool AnyDirty(const uint8_t* first, int count) {
  if (count == kGroupSize) {
    uint32_t marks;
    std::memcpy(&marks, first, sizeof marks);
    return marks != 0;
  }
  for (int k = 0; k < count; ++k) {
    if (first[k]) return true;
  }
  return false;
}

template <typename T>
void PaintRow(const PaintPass<T>& pass, int r) {
  const MandelModel<T>& engine = pass.engine;
  const int base = r * engine.width;
  Uint32* out = reinterpret_cast<Uint32*>(pass.pixels + static_cast<ptrdiff_t>(r) * pass.pitch);
  const int curIter = engine.curIter;
  // The lanes paint whole vectors from column 0; the rest is painted pixel by pixel.
  const int first = pass.lanes != nullptr ? PaintRowLanes(*pass.lanes, r) : 0;
  for (int group = first; group < pass.columns;) {
    const int groupEnd = pass.columns - group > kGroupSize ? group + kGroupSize : pass.columns;
    if (AnyDirty(pass.marks.dirty + base + group, groupEnd - group)) {
      for (int k = group; k < groupEnd; ++k) {
        const int i = base + k;
        if (pass.force || (pass.marks.dirty[i] && engine.iterCount[i] <= curIter)) {
          out[k] = PaintPixel(engine, pass.marks, pass.escapedValues, pass.format, i);
        }
      }
    }
    group = groupEnd;
  }
}

// The escaped pixels' values, kept from pass to pass: they depend on the count alone.
// One table per application thread, read-only inside the painting region.
EscapedValueTable& CallersEscapedValues() {
  thread_local EscapedValueTable table;
  return table;
}

}  // namespace

template <typename T>
void MandelModel<T>::Draw(SDL_Surface*& screen) {
  std::memset(dirty, 1, static_cast<size_t>(PixelCount()));
  ReDraw(screen);
}

template <typename T>
void MandelModel<T>::ReDraw(SDL_Surface*& screen) {
  // Without the lock nothing is painted and every mark, forceRepaint included, is kept
  // for the next pass.
  if (SDL_LockSurface(screen) < 0) {
    SDL_UpdateRect(screen, 0, 0, 0, 0);
    return;
  }
  // A pass paints escaped pixels up to curIter, or after a move those kept from the depth
  // before it; any deeper count is computed where it is met.
  EscapedValueTable& escapedValues = CallersEscapedValues();
  escapedValues.Cover(std::max(0, forceRepaint ? std::max(curIter, targetIter) : curIter));
  // Rows are addressed through the pitch and clipped to the surface, so a surface that
  // is not the engine's packed window size is never written outside.
  const int columns = std::min({width, screen->w, screen->pitch / 4});
  // The lanes make the escape test in single precision: the same test for a bailout that
  // is a float.
  const ColorScheme* const scheme = SchemeOf(colorFunc);
  const bool useLanes =
      scheme != nullptr && continuous == nullptr && static_cast<T>(static_cast<float>(bailout)) == bailout;
  // The only engine state the pass writes, besides the surface.
  const PaintMarks marks{alive, dirty};
  const LanePass<T> lanePass{this,
                             marks,
                             static_cast<Uint8*>(screen->pixels),
                             screen->pitch,
                             columns,
                             forceRepaint != 0,
                             scheme,
                             escapedValues.Data(),
                             escapedValues.Size()};
  const PaintPass<T> pass{*this,
                          marks,
                          escapedValues,
                          screen->format,
                          static_cast<Uint8*>(screen->pixels),
                          screen->pitch,
                          std::min(height, screen->h),
                          columns,
                          forceRepaint != 0,
                          useLanes ? &lanePass : nullptr};
#pragma omp parallel num_threads(TeamSize())
  ThreadRows(pass.rows, omp_get_num_threads(), omp_get_thread_num())
      .ForEach([&pass](int r) { PaintRow(pass, r); });
  forceRepaint = 0;
  SDL_UnlockSurface(screen);
  SDL_UpdateRect(screen, 0, 0, 0, 0);
}

template void MandelModel<float>::Draw(SDL_Surface*&);
template void MandelModel<double>::Draw(SDL_Surface*&);
template void MandelModel<long double>::Draw(SDL_Surface*&);
template void MandelModel<float>::ReDraw(SDL_Surface*&);
template void MandelModel<double>::ReDraw(SDL_Surface*&);
template void MandelModel<long double>::ReDraw(SDL_Surface*&);
