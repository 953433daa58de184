// The renderer's picture from the explorer's engine: each band is cut into tiles of
// columns, each tile is a small engine whose c values are slices of the whole view's
// mapping, jumped with the whole view's probe and painted by the engine's own Draw into a
// software surface. Every pixel therefore goes through exactly the steps it would take in
// one engine of the whole picture's size.

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/mandel_model.h"
#include "engine/pixel_mapping.h"
#include "render/palette.h"
#include "renderer/frame.h"
#include "renderer/tile_paint.h"
#include "renderer/view_probe.h"

namespace {

template <typename T>
class EngineSource final : public BandSource {
 public:
  EngineSource(const FrameSpec& spec, int tileColumns)
      : spec_(spec),
        tileColumns_(std::min(spec.width, tileColumns)),
        probe_(ProbeWholeView<T>(spec.view, spec.width, spec.height, kProbeLimit)) {}

  size_t WorkBytesPerRow() const override { return TileBytesPerRow<T>(tileColumns_); }

  void Produce(int first, int count, uint8_t* rgb, int32_t* counts) override {
    for (int column = 0; column < spec_.width; column += tileColumns_) {
      const int columns = std::min(tileColumns_, spec_.width - column);
      PaintTile(first, count, column, columns, rgb, counts);
    }
  }

 private:
  void PaintTile(int firstRow, int rows, int firstColumn, int columns, uint8_t* rgb, int32_t* counts) {
    const Position& view = spec_.view;
    MandelModel<T> engine(columns, rows, view.centerRe, view.centerIm, view.spanRe, view.spanIm);
    for (int k = 0; k < columns; ++k)
      engine.cRe[k] = MapLine<T>(view.spanRe, firstColumn + k, spec_.width, view.centerRe);
    for (int r = 0; r < rows; ++r)
      engine.cIm[r] = MapLine<T>(view.spanIm, firstRow + r, spec_.height, view.centerIm);
    engine.JumpWithProbe(spec_.iterations, probe_);
    if (counts != nullptr) {
      // The counts that Jump found: Draw would also mark pixels found outside at the limit.
      for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < columns; ++k) {
          const int i = r * columns + k;
          counts[static_cast<size_t>(r) * spec_.width + firstColumn + k] = engine.alive[i] ? -1 : engine.iterCount[i];
        }
      }
    }
    PaintTileRgb(engine, spec_.colorIndex, spec_.width, firstColumn, rgb);
  }

  FrameSpec spec_;
  int tileColumns_;
  int probe_;
};

}  // namespace

std::unique_ptr<BandSource> MakeEngineSource(const FrameSpec& spec, int tileColumns) {
  switch (spec.precision) {
    case Precision::kFloat:
      return std::make_unique<EngineSource<float>>(spec, tileColumns);
    case Precision::kDouble:
      return std::make_unique<EngineSource<double>>(spec, tileColumns);
    default:
      return std::make_unique<EngineSource<long double>>(spec, tileColumns);
  }
}

size_t EngineWorkBytesPerRow(const FrameSpec& spec) {
  switch (spec.precision) {
    case Precision::kFloat:
      return TileBytesPerRow<float>(std::min(spec.width, kTileColumns));
    case Precision::kDouble:
      return TileBytesPerRow<double>(std::min(spec.width, kTileColumns));
    default:
      return TileBytesPerRow<long double>(std::min(spec.width, kTileColumns));
  }
}
