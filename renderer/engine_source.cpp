// The renderer's picture from the explorer's engine: each band is cut into tiles of
// columns, each tile is a small engine whose c values are slices of the whole view's
// mapping, jumped with the whole view's probe and painted by the engine's own Draw into a
// software surface. Every pixel therefore goes through exactly the steps it would take in
// one engine of the whole picture's size.

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "engine/mandel_model.h"
#include "engine/pixel_mapping.h"
#include "render/palette.h"
#include "engine/orbit.h"
#include "renderer/continuous_paint.h"
#include "renderer/frame.h"
#include "renderer/progress.h"
#include "renderer/tile_paint.h"
#include "renderer/view_probe.h"

namespace {

// A slice of a tile's jump takes about this long, in seconds, so the progress line moves
// even while a band of pixels that never escape runs to a limit of billions.
constexpr double kSliceSeconds = 0.25;
// The first slice, in iterations, when the untested blocks end sooner; the later ones
// grow or shrink by doubles and halves to take about kSliceSeconds.
constexpr int kFirstSlice = 4096;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename T>
class EngineSource final : public BandSource {
 public:
  EngineSource(const FrameSpec& spec, int tileColumns, Progress* progress, PixelMemory* memory)
      : spec_(spec),
        tileColumns_(std::min(spec.width, tileColumns)),
        probes_(static_cast<size_t>(spec.supersample) * spec.supersample, kUnprobed),
        progress_(progress),
        memory_(memory != nullptr ? *memory : ownMemory_) {}

  size_t WorkBytesPerRow() const override { return TileBytesPerRow<T>(tileColumns_); }

  void ProduceSample(int first, int count, const SubPixel& sample, uint8_t* rgb, int32_t* counts) override {
    // The picture of this sample is the view's, its centre moved by the sample's shift.
    Position view = spec_.view;
    if (sample.parts > 1) {
      view.centerRe += SampleShift(view.spanRe, spec_.width, sample.column, sample.parts);
      view.centerIm += SampleShift(view.spanIm, spec_.height, sample.row, sample.parts);
    }
    // Each sample's picture has its own probe, found once, as one engine of its size would.
    const size_t which = static_cast<size_t>(sample.row) * sample.parts + sample.column;
    int& probe = probes_[which < probes_.size() ? which : 0];
    if (probe == kUnprobed) probe = ProbeWholeView<T>(view, spec_.width, spec_.height, kProbeLimit);
    // The band's work so far: the samples before this one, then this one's tiles.
    const int samples = sample.parts * sample.parts;
    const int tiles = (spec_.width + tileColumns_ - 1) / tileColumns_;
    for (int tile = 0; tile < tiles; ++tile) {
      const int column = tile * tileColumns_;
      const int columns = std::min(tileColumns_, spec_.width - column);
      PaintTile(view, probe, first, count, column, columns, rgb, counts, [&](double tileDone) {
        if (progress_ == nullptr) return;
        progress_->ShowWithin(count * (static_cast<double>(which) + (tile + tileDone) / tiles) / samples);
      });
    }
  }

 private:
  static constexpr int kUnprobed = -1;

  // Jump(limit) with the view's probe, in slices: the first runs past the untested blocks,
  // which end below the probe's bound, and every later iteration is tested one by one, so
  // stopping and going on at any count gives the same pixels to the bit. A short jump is
  // one slice, one parallel region.
  template <typename Done>
  void JumpInSlices(MandelModel<T>& engine, int probe, Done done) {
    const int limit = spec_.iterations;
    int reached = std::min(limit, std::max(probe, kFirstSlice));
    engine.JumpWithProbe(reached, probe);
    long long slice = kFirstSlice;
    while (reached < limit) {
      done(static_cast<double>(reached) / limit);
      const double start = Seconds();
      const int next = static_cast<int>(std::min<long long>(limit, reached + slice));
      engine.JumpWithProbe(next, probe);
      reached = next;
      const double took = Seconds() - start;
      if (took < kSliceSeconds / 2) slice *= 2;
      if (took > kSliceSeconds * 2 && slice > 1) slice /= 2;
    }
  }

  template <typename Done>
  void PaintTile(const Position& view, int probe, int firstRow, int rows, int firstColumn, int columns,
                 uint8_t* rgb, int32_t* counts, Done done) {
    // The tiles of a band take the same block of pixel memory in turn, so a band of thin
    // tiles does not map and fault fresh pages for each.
    MandelModel<T> engine(columns, rows, view.centerRe, view.centerIm, view.spanRe, view.spanIm,
                          std::move(memory_));
    for (int k = 0; k < columns; ++k)
      engine.cRe[k] = MapLine<T>(view.spanRe, firstColumn + k, spec_.width, view.centerRe);
    for (int r = 0; r < rows; ++r)
      engine.cIm[r] = MapLine<T>(view.spanIm, firstRow + r, spec_.height, view.centerIm);
    JumpInSlices(engine, probe, done);
    if (counts != nullptr) {
      // The counts that Jump found: Draw would also mark pixels found outside at the limit.
      for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < columns; ++k) {
          const int i = r * columns + k;
          counts[static_cast<size_t>(r) * spec_.width + firstColumn + k] = engine.alive[i] ? -1 : engine.iterCount[i];
        }
      }
    }
    if (!spec_.colors) {
      PaintTileRgb(engine, spec_.colorIndex, spec_.width, firstColumn, rgb, words_);
      memory_ = engine.ReleaseMemory();
      return;
    }
    // A pixel found outside at the limit has escaped there, as the explorer's paint has it.
    const auto orbit = [&engine, columns](int r, int k) {
      const int i = r * columns + k;
      const T zr = engine.zRe[i], zi = engine.zIm[i];
      const bool inside = engine.alive[i] && !IsOutside(zr, zi, engine.bailout);
      return EscapedOrbit<T>{inside, engine.iterCount[i], zr, zi};
    };
    PaintContinuous<T>(
        *spec_.colors, rows, columns, orbit, [&engine](int k) { return engine.cRe[k]; },
        [&engine](int r) { return engine.cIm[r]; }, PixelWidth(spec_), spec_.width, firstColumn, rgb);
    memory_ = engine.ReleaseMemory();
  }

  FrameSpec spec_;
  int tileColumns_;
  std::vector<int> probes_;  // per sample of the pixels' grid
  Progress* progress_;
  PixelMemory ownMemory_;
  PixelMemory& memory_;  // the caller's, kept from frame to frame, or ownMemory_
  PixelMemory words_;    // the painted surface of a tile
};

}  // namespace

std::unique_ptr<BandSource> MakeEngineSource(const FrameSpec& spec, int tileColumns, Progress* progress,
                                             PixelMemory* memory) {
  switch (spec.precision) {
    case Precision::kFloat:
      return std::make_unique<EngineSource<float>>(spec, tileColumns, progress, memory);
    case Precision::kDouble:
      return std::make_unique<EngineSource<double>>(spec, tileColumns, progress, memory);
    default:
      return std::make_unique<EngineSource<long double>>(spec, tileColumns, progress, memory);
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
