// Construction, reset and release of the engine's per-pixel state.

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/mandel_model.h"
#include "engine/pixel_mapping.h"
#include "render/palette.h"

template <typename T>
MandelModel<T>::MandelModel(int width_, int height_, long double centerRe_,
                            long double centerIm_, long double spanRe_, long double spanIm_)
    : width(width_),
      height(height_),
      curIter(0),
      targetIter(0),
      zRe(nullptr),
      zIm(nullptr),
      cRe(nullptr),
      cIm(nullptr),
      alive(nullptr),
      dirty(nullptr),
      iterCount(nullptr),
      palette(nullptr) {
  const int pixels = PixelCount();
  // Held here until all are allocated, so a failure part-way releases the rest.
  std::unique_ptr<T[]> newZRe(new T[pixels]);
  std::unique_ptr<T[]> newZIm(new T[pixels]);
  std::unique_ptr<T[]> newCRe(new T[width]);
  std::unique_ptr<T[]> newCIm(new T[height]);
  std::unique_ptr<int32_t[]> newIterCount(new int32_t[pixels]);
  std::unique_ptr<uint8_t[]> newAlive(new uint8_t[pixels]);
  std::unique_ptr<uint8_t[]> newDirty(new uint8_t[pixels]);
  std::unique_ptr<ColorFunc[]> newPalette(NewPalette());
  zRe = newZRe.release();
  zIm = newZIm.release();
  cRe = newCRe.release();
  cIm = newCIm.release();
  iterCount = newIterCount.release();
  alive = newAlive.release();
  dirty = newDirty.release();

  forceRepaint = 0;
  centerRe = centerRe_;
  centerIm = centerIm_;
  spanRe = spanRe_;
  spanIm = spanIm_;
  escapeRadius = 2;
  bailout = 4;
  colorCount = kPaletteSize;
  palette = newPalette.release();
  colorIndex = 0;
  colorFunc = palette[0];
  Clear();
}

template <typename T>
MandelModel<T>::~MandelModel() {
  delete[] zRe;
  delete[] zIm;
  delete[] cRe;
  delete[] cIm;
  delete[] alive;
  delete[] dirty;
  delete[] iterCount;
  delete[] palette;
}

template <typename T>
void MandelModel<T>::Clear() {
  targetIter = 0;
  curIter = 0;
  const int pixels = PixelCount();
  std::fill(zRe, zRe + pixels, T(0));
  std::fill(zIm, zIm + pixels, T(0));
  std::memset(alive, 1, static_cast<size_t>(pixels));
  std::memset(dirty, 1, static_cast<size_t>(pixels));
  std::fill(iterCount, iterCount + pixels, 0);
  MapPixelsToPlane();
}

template <typename T>
void MandelModel<T>::MapPixelsToPlane() {
  for (int r = 0; r < height; ++r) cIm[r] = MapLine<T>(spanIm, r, height, centerIm);
  for (int k = 0; k < width; ++k) cRe[k] = MapLine<T>(spanRe, k, width, centerRe);
}

template class MandelModel<float>;
template class MandelModel<double>;
template class MandelModel<long double>;
