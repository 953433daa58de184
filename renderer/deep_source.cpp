#include "renderer/deep_source.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "deep/depth.h"
#include "deep/perturb.h"
#include "deep/skip_table.h"
#include "engine/mandel_model.h"
#include "model/precision.h"
#include "renderer/progress.h"
#include "renderer/tile_paint.h"

namespace {

DeepFrame FrameOf(const FrameSpec& spec) {
  DeepFrame frame;
  frame.width = spec.width;
  frame.height = spec.height;
  frame.spanRe = spec.view.spanRe;
  frame.spanIm = spec.view.spanIm;
  frame.iterations = spec.iterations;
  return frame;
}

// A band's counts, z and the painting tile's engine, per row.
template <typename T>
size_t BytesPerRow(int width, int tileColumns) {
  return static_cast<size_t>(width) * (sizeof(int32_t) + 2 * sizeof(T)) + TileBytesPerRow<T>(tileColumns);
}

template <typename T>
class DeepSource final : public BandSource {
 public:
  DeepSource(const FrameSpec& spec, const ReferenceOrbit& reference, Progress* progress, int tileColumns)
      : spec_(spec),
        progress_(progress),
        frame_(FrameOf(spec)),
        tileColumns_(std::min(spec.width, tileColumns)),
        orbit_(reference),
        skips_(orbit_.data(), orbit_.length, static_cast<T>(LargestOffset(frame_))) {}

  size_t WorkBytesPerRow() const override { return BytesPerRow<T>(spec_.width, tileColumns_); }

  void Produce(int first, int count, uint8_t* rgb, int32_t* counts) override {
    const size_t pixels = static_cast<size_t>(spec_.width) * static_cast<size_t>(count);
    std::vector<int32_t> found(pixels);
    std::vector<T> zRe(pixels), zIm(pixels);
    RowProgress rowsDone;
    if (progress_ != nullptr) rowsDone = [this](int rows) { progress_->ShowWithin(rows); };
    PerturbRows(orbit_, &skips_, frame_, first, first + count, found.data(), zRe.data(), zIm.data(), rowsDone);
    if (counts != nullptr) std::copy(found.begin(), found.end(), counts);

    const Position& view = spec_.view;
    for (int column = 0; column < spec_.width; column += tileColumns_) {
      const int columns = std::min(tileColumns_, spec_.width - column);
      // A tile engine that holds what the engine would after Jump(limit): escaped pixels at
      // their count, the others alive at the limit with their value there.
      MandelModel<T> engine(columns, count, view.centerRe, view.centerIm, view.spanRe, view.spanIm);
      for (int r = 0; r < count; ++r) {
        for (int k = 0; k < columns; ++k) {
          const size_t from = static_cast<size_t>(r) * spec_.width + column + k;
          const int i = r * columns + k;
          engine.zRe[i] = zRe[from];
          engine.zIm[i] = zIm[from];
          engine.alive[i] = found[from] < 0 ? 1 : 0;
          engine.iterCount[i] = found[from] < 0 ? spec_.iterations : found[from];
        }
      }
      engine.curIter = spec_.iterations;
      PaintTileRgb(engine, spec_.colorIndex, spec_.width, column, rgb);
    }
  }

 private:
  FrameSpec spec_;
  Progress* progress_;
  DeepFrame frame_;
  int tileColumns_;
  DeltaOrbit<T> orbit_;
  SkipTable<T> skips_;
};

}  // namespace

long DeepReferenceBits(const Position& view, int width, int height) {
  return ReferenceBits(PixelSpacing(view, width, height),
                       std::max(std::fabs(view.centerRe), std::fabs(view.centerIm)));
}

std::unique_ptr<BandSource> MakeDeepSource(const FrameSpec& spec, const ReferenceOrbit& reference,
                                           Progress* progress, int tileColumns) {
  if (DeltaTypeFor(PixelSpacing(spec.view, spec.width, spec.height)) == DeltaType::kLongDouble) {
    return std::make_unique<DeepSource<long double>>(spec, reference, progress, tileColumns);
  }
  return std::make_unique<DeepSource<double>>(spec, reference, progress, tileColumns);
}

template <typename T>
size_t OrbitBytes(int iterations) {
  // The orbit has at most iterations + 1 values and its table fewer entries than that.
  const size_t values = static_cast<size_t>(iterations) + 1;
  return values * (2 * sizeof(long double) + 2 * sizeof(T) + sizeof(T) + sizeof(SkipCoefficients<T>));
}

size_t DeepOrbitBytes(const FrameSpec& spec) {
  return DeltaTypeFor(PixelSpacing(spec.view, spec.width, spec.height)) == DeltaType::kLongDouble
             ? OrbitBytes<long double>(spec.iterations)
             : OrbitBytes<double>(spec.iterations);
}

size_t DeepWorkBytesPerRow(const FrameSpec& spec) {
  const int tile = std::min(spec.width, kTileColumns);
  return DeltaTypeFor(PixelSpacing(spec.view, spec.width, spec.height)) == DeltaType::kLongDouble
             ? BytesPerRow<long double>(spec.width, tile)
             : BytesPerRow<double>(spec.width, tile);
}
