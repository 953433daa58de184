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
#include "renderer/view_probe.h"

namespace {

constexpr Uint32 kRedMask = 0xff0000, kGreenMask = 0xff00, kBlueMask = 0xff;

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

// z (two T), alive, dirty, the count and the surface word of every pixel of a tile row.
template <typename T>
size_t TileBytesPerRow(int width) {
  return static_cast<size_t>(std::min(width, kTileColumns)) * (2 * sizeof(T) + 2 + sizeof(int32_t) + sizeof(Uint32));
}

template <typename T>
class EngineSource final : public BandSource {
 public:
  EngineSource(const FrameSpec& spec, int tileColumns)
      : spec_(spec),
        tileColumns_(std::min(spec.width, tileColumns)),
        probe_(ProbeWholeView<T>(spec.view, spec.width, spec.height, kJumpProbeLimit)) {}

  size_t WorkBytesPerRow() const override { return TileBytesPerRow<T>(tileColumns_); }

  void Produce(int first, int count, uint8_t* rgb) override {
    for (int column = 0; column < spec_.width; column += tileColumns_) {
      const int columns = std::min(tileColumns_, spec_.width - column);
      PaintTile(first, count, column, columns, rgb);
    }
  }

 private:
  void PaintTile(int firstRow, int rows, int firstColumn, int columns, uint8_t* rgb) {
    const Position& view = spec_.view;
    MandelModel<T> engine(columns, rows, view.centerRe, view.centerIm, view.spanRe, view.spanIm);
    for (int k = 0; k < columns; ++k)
      engine.cRe[k] = MapLine<T>(view.spanRe, firstColumn + k, spec_.width, view.centerRe);
    for (int r = 0; r < rows; ++r)
      engine.cIm[r] = MapLine<T>(view.spanIm, firstRow + r, spec_.height, view.centerIm);
    engine.JumpWithProbe(spec_.iterations, probe_);
    SetColors(engine, spec_.colorIndex);

    std::vector<Uint32> words(static_cast<size_t>(columns) * rows);
    std::unique_ptr<SDL_Surface, SurfaceDeleter> surface(SDL_CreateRGBSurfaceFrom(
        words.data(), columns, rows, 32, columns * 4, kRedMask, kGreenMask, kBlueMask, 0));
    if (!surface) throw std::bad_alloc();
    SDL_Surface* target = surface.get();
    engine.Draw(target);

    // A 24-bit display shows the word's three low bytes: red from bits 16-23.
    const size_t rowBytes = static_cast<size_t>(spec_.width) * 3;
    for (int r = 0; r < rows; ++r) {
      uint8_t* out = rgb + rowBytes * static_cast<size_t>(r) + static_cast<size_t>(firstColumn) * 3;
      const Uint32* in = words.data() + static_cast<size_t>(r) * columns;
      for (int k = 0; k < columns; ++k) {
        out[3 * k] = static_cast<uint8_t>(in[k] >> 16);
        out[3 * k + 1] = static_cast<uint8_t>(in[k] >> 8);
        out[3 * k + 2] = static_cast<uint8_t>(in[k]);
      }
    }
  }

  FrameSpec spec_;
  int tileColumns_;
  int probe_;
};

}  // namespace

std::unique_ptr<BandSource> MakeEngineSource(const FrameSpec& spec, int tileColumns) {
  switch (spec.precision) {
    case 'f':
      return std::make_unique<EngineSource<float>>(spec, tileColumns);
    case 'd':
      return std::make_unique<EngineSource<double>>(spec, tileColumns);
    default:
      return std::make_unique<EngineSource<long double>>(spec, tileColumns);
  }
}

size_t EngineWorkBytesPerRow(const FrameSpec& spec) {
  switch (spec.precision) {
    case 'f':
      return TileBytesPerRow<float>(spec.width);
    case 'd':
      return TileBytesPerRow<double>(spec.width);
    default:
      return TileBytesPerRow<long double>(spec.width);
  }
}
