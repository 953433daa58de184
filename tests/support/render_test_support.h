#pragma once
// Shared pieces of the rendering tests: software surfaces in the window's layout, and a
// plain, single-threaded painter written straight from the rules, against which the
// engine's parallel, group-skipping ReDraw is checked to the bit.

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/mandel_model.h"

namespace render_test {

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// A 32-bit surface with the window's masks, every word set to fill.
inline Surface MakeSurface(int width, int height, Uint32 fill = 0xDEADBEEFu) {
  Surface surface(SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 32, 0xff0000, 0xff00, 0xff, 0));
  for (int r = 0; r < height; ++r) {
    Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + r * surface->pitch);
    for (int k = 0; k < width; ++k) row[k] = fill;
  }
  return surface;
}

inline Uint32 PixelAt(const SDL_Surface* surface, int r, int k) {
  Uint32 word;
  std::memcpy(&word, static_cast<const Uint8*>(surface->pixels) + r * surface->pitch + 4 * k,
              sizeof word);
  return word;
}

// Every word of the surface, row by row, for whole-surface comparisons.
inline std::vector<Uint32> Pixels(const SDL_Surface* surface) {
  std::vector<Uint32> words;
  for (int r = 0; r < surface->h; ++r)
    for (int k = 0; k < surface->w; ++k) words.push_back(PixelAt(surface, r, k));
  return words;
}

namespace reference {

// One pixel, with each step in the precision the rules give it.
template <typename T>
Uint32 PaintPixel(MandelModel<T>& e, SDL_PixelFormat* format, int i) {
  const T sum = e.zRe[i] * e.zRe[i] + e.zIm[i] * e.zIm[i];
  const float m = static_cast<float>(sum);
  if (static_cast<T>(m) > e.bailout) e.alive[i] = 0;
  const float hue = arctan2(static_cast<float>(e.zIm[i]), static_cast<float>(e.zRe[i]));
  float saturation, value;
  if (e.alive[i] == 1) {
    const T product = static_cast<T>(m) * e.escapeRadius;
    saturation = static_cast<float>(T(1) - product);
    value = static_cast<float>(static_cast<double>(m) * -0.5 + 1.0);
  } else {
    const float root = sqrtf(m);
    const T ratio = (static_cast<T>(root) - e.escapeRadius) / e.escapeRadius;
    saturation = static_cast<float>(T(1) - ratio);
    const double q = pow(static_cast<double>(e.iterCount[i]), 0.5);
    const float a = static_cast<float>(q + q);
    value = static_cast<float>(static_cast<double>(sinf(sinf(a))) * 0.5 + 0.5);
    e.dirty[i] = 0;
  }
  return e.colorFunc(format, hue, saturation, value);
}

// ReDraw without threads or tricks: groups of four, one pixel at a time.
template <typename T>
void ReDraw(MandelModel<T>& e, SDL_Surface* surface) {
  const int rows = std::min(e.height, surface->h);
  const int columns = std::min({e.width, surface->w, surface->pitch / 4});
  for (int r = 0; r < rows; ++r) {
    Uint32* out = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + r * surface->pitch);
    for (int group = 0; group < columns; group += 4) {
      const int end = std::min(group + 4, columns);
      bool anyDirty = false;
      for (int k = group; k < end; ++k) anyDirty = anyDirty || e.dirty[r * e.width + k] == 1;
      if (!anyDirty) continue;
      for (int k = group; k < end; ++k) {
        const int i = r * e.width + k;
        if (e.forceRepaint || (e.dirty[i] == 1 && e.iterCount[i] <= e.curIter))
          out[k] = PaintPixel(e, surface->format, i);
      }
    }
  }
  e.forceRepaint = 0;
}

}  // namespace reference

}  // namespace render_test
