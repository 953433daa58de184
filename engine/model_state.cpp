// Construction, reset and release of the engine's per-pixel state.

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/mandel_model.h"
#include "engine/orbit.h"
#include "engine/pixel_mapping.h"
#include "engine/view_change_team.h"
#include "render/palette.h"

namespace {

// Lays the per-pixel arrays of a width x height engine (or anything with the same array
// members) out in block (null: only measures) and returns the bytes used.
template <typename T, typename Arrays>
std::size_t LayOut(int width, int height, Arrays& engine, unsigned char* block) {
  // Both the measuring pass and the placing pass run through these same Take calls, so the size
  // reserved matches the layout used.
  const long long pixels = static_cast<long long>(width) * height;
  PixelLayout layout(block);
  engine.zRe = layout.Take<T>(pixels);
  engine.zIm = layout.Take<T>(pixels);
  engine.cRe = layout.Take<T>(width);
  engine.cIm = layout.Take<T>(height);
  engine.iterCount = layout.Take<int32_t>(pixels);
  engine.alive = layout.Take<uint8_t>(pixels);
  engine.dirty = layout.Take<uint8_t>(pixels);
  return layout.used();
}

// Takes the pointers when BlockBytes measures without an engine; its members must keep the names
// that LayOut assigns.
template <typename T>
struct EngineArrays {
  T *zRe, *zIm, *cRe, *cIm;
  int32_t* iterCount;
  uint8_t *alive, *dirty;
};

}  // namespace

template <typename T>
MandelModel<T>::MandelModel(int width_, int height_, long double centerRe_,
                            long double centerIm_, long double spanRe_, long double spanIm_,
                            PixelMemory memory)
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
      palette(nullptr),
      memory_(std::move(memory)) {
  // The pointers this pass sets only serve the measuring; they become usable at the second LayOut,
  // once the block is reserved.
  memory_.Reserve(LayOut<T>(width, height, *this, nullptr));
  // A constructor that throws never runs the destructor, so the palette has a local owner until
  // release() hands it over.
  std::unique_ptr<ColorFunc[]> newPalette(NewPalette());
  LayOut<T>(width, height, *this, memory_.data());

  forceRepaint = 0;
  centerRe = centerRe_;
  centerIm = centerIm_;
  spanRe = spanRe_;
  spanIm = spanIm_;
  escapeRadius = 2;
  bailout = kBailout;
  colorCount = kPaletteSize;
  palette = newPalette.release();
  colorIndex = 0;
  colorFunc = palette[0];
  // Comes last because it writes through the array pointers and maps c from the centre and spans
  // set above.
  Clear();
}

template <typename T>
std::size_t MandelModel<T>::BlockBytes(int width, int height) {
  EngineArrays<T> arrays;
  return LayOut<T>(width, height, arrays, nullptr);
}

template <typename T>
MandelModel<T>::~MandelModel() {
  // The arrays lie in memory_, which cleans up after itself as a member; the palette is a separate
  // allocation.
  delete[] palette;
}

template <typename T>
PixelMemory MandelModel<T>::ReleaseMemory() {
  zRe = zIm = cRe = cIm = nullptr;
  iterCount = nullptr;
  alive = dirty = nullptr;
  return std::move(memory_);
}

template <typename T>
void MandelModel<T>::Clear() {
  targetIter = 0;
  curIter = 0;
  const long long pixels = PixelCount();
#pragma omp parallel num_threads(ViewChangeTeam(PixelCount()))
  {
    const long long threads = omp_get_num_threads();
    const long long thread = omp_get_thread_num();
    // Neighbouring threads share a boundary formula, so the runs leave no gap or overlap: 10
    // pixels on 4 threads give 0-2, 2-5, 5-7 and 7-10, ends excluded. The products are 64-bit, so
    // they cannot overflow int.
    const int first = static_cast<int>(pixels * thread / threads);
    const int end = static_cast<int>(pixels * (thread + 1) / threads);
    ResetRun(first, end - first);
    std::memset(dirty + first, 1, static_cast<size_t>(end - first));
  }
  MapPixelsToPlane();
}

template <typename T>
void MandelModel<T>::MapPixelsToPlane() {
  // Each c is computed afresh from its index, so no rounding error builds up. With height 4, span
  // 4 and centre 0, the rows get -2, -1, 0 and 1.
  for (int r = 0; r < height; ++r) cIm[r] = MapLine<T>(spanIm, r, height, centerIm);
  for (int k = 0; k < width; ++k) cRe[k] = MapLine<T>(spanRe, k, width, centerRe);
}

// These instantiate only members defined by this point; Pan, defined in another source file, is
// instantiated there.
template class MandelModel<float>;
template class MandelModel<double>;
template class MandelModel<long double>;
