#pragma once
// Plain, one-thread Pan and Zoom written straight from their rules: the whole line moved
// at once and the incoming strips reset; the quarter grid sampled, reset and placed pixel
// by pixel. The engine's parallel versions are checked against these to the bit.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/mandel_model.h"
#include "support/engine_test_support.h"

namespace engine_test {
namespace reference {

template <typename T>
void ResetPixel(MandelModel<T>& e, int i) {
  e.zRe[i] = 0;
  e.zIm[i] = 0;
  e.alive[i] = 1;
  e.iterCount[i] = 0;
}

// Whole pixels along an axis of size, truncated toward zero in single precision; a
// non-finite product moves nothing, a shift of the whole size or more keeps nothing.
struct Shift {
  int pixels;
  float fraction;
  bool keepsNothing;
};

inline Shift ShiftOf(float fraction, int size) {
  const float product = fraction * static_cast<float>(size);
  if (!std::isfinite(product)) return {0, 0.0f, false};
  const float whole = std::trunc(product);
  if (std::fabs(whole) >= static_cast<float>(size)) return {0, whole / static_cast<float>(size), true};
  return {static_cast<int>(whole), static_cast<float>(static_cast<int>(whole)) / static_cast<float>(size), false};
}

template <typename T>
void Pan(MandelModel<T>& e, float dx, float dy) {
  const Shift re = ShiftOf(dx, e.width), im = ShiftOf(dy, e.height);
  e.centerRe = e.centerRe + e.spanRe * static_cast<long double>(re.fraction);
  e.centerIm = e.centerIm + e.spanIm * static_cast<long double>(im.fraction);
  e.MapPixelsToPlane();
  const int pixels = e.PixelCount();
  if (re.keepsNothing || im.keepsNothing) {
    for (int i = 0; i < pixels; ++i) ResetPixel(e, i);
  } else {
    const int sx = re.pixels, sy = im.pixels, w = e.width, h = e.height;
    const int src = std::max(sx, 0) + std::max(sy, 0) * w;
    const int dst = std::max(-sx, 0) + std::max(-sy, 0) * w;
    const size_t len = static_cast<size_t>((h - std::abs(sy)) * w - std::abs(sx));
    std::memmove(e.zRe + dst, e.zRe + src, len * sizeof(T));
    std::memmove(e.zIm + dst, e.zIm + src, len * sizeof(T));
    std::memmove(e.alive + dst, e.alive + src, len);
    std::memmove(e.iterCount + dst, e.iterCount + src, len * sizeof(int32_t));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool strip = sx > 0 ? x >= w - sx : x < -sx;
        const bool band = sy > 0 ? y >= h - sy : y < -sy;
        if (strip || band) ResetPixel(e, y * w + x);
      }
    }
  }
  e.targetIter = std::max(e.targetIter, e.curIter);
  e.curIter = 0;
  e.forceRepaint = 1;
  std::memset(e.dirty, 1, static_cast<size_t>(pixels));
}

template <typename T>
void Zoom(MandelModel<T>& e, float factor) {
  e.spanRe = e.spanRe * factor;
  e.spanIm = e.spanIm * factor;
  if ((factor != 2.0f && factor != 0.5f) || e.width % 4 != 0 || e.height % 4 != 0) {
    e.Clear();
    return;
  }
  const int w = e.width, h = e.height, columns = w / 2, rows = h / 2;
  const Snapshot<T> old(e);
  e.MapPixelsToPlane();
  e.targetIter = e.curIter;
  e.curIter = 0;
  e.forceRepaint = 1;
  auto copy = [&](int to, int from) {
    e.zRe[to] = old.zRe[from];
    e.zIm[to] = old.zIm[from];
    e.alive[to] = old.alive[from];
    e.iterCount[to] = old.iterCount[from];
  };
  for (int i = 0; i < w * h; ++i) ResetPixel(e, i);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const int outer = 2 * i * w + 2 * j, inner = (h / 4 + i) * w + w / 4 + j;
      if (factor == 2.0f) {
        copy(inner, outer);
      } else if (old.alive[inner] == 0) {
        copy(outer, inner);
      }
    }
  }
  std::memset(e.dirty, 1, static_cast<size_t>(w * h));
}

}  // namespace reference
}  // namespace engine_test
