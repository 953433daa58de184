#include "renderer/deep_source.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "deep/certify.h"
#include "deep/depth.h"
#include "deep/perturb.h"
#include "deep/skip_table.h"
#include "engine/mandel_model.h"
#include "engine/pixel_memory.h"
#include "model/precision.h"
#include "renderer/continuous_paint.h"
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

// The frame whose offsets reach farthest: every pixel moved by half a pixel, as far as the
// samples of a supersampled picture go.
DeepFrame SampledFrame(const FrameSpec& spec) {
  DeepFrame frame = FrameOf(spec);
  if (spec.supersample > 1) {
    frame.shiftRe = frame.spanRe / (2.0L * spec.width);
    frame.shiftIm = frame.spanIm / (2.0L * spec.height);
  }
  return frame;
}

// The distance between neighbouring samples, which decides the delta type.
long double SampleSpacing(const FrameSpec& spec) {
  return PixelSpacing(spec.view, spec.width, spec.height) / spec.supersample;
}

// A band's counts, z, derivatives and certainty, and the painting tile's engine, per row
// (their block's rounding to a huge page is the plan's).
template <typename T>
size_t BytesPerRow(int width, int tileColumns) {
  return static_cast<size_t>(width) * (sizeof(int32_t) + 4 * sizeof(T) + sizeof(uint8_t)) +
         TileBytesPerRow<T>(tileColumns);
}

// Reserves at least bytes in a block and, if that made a new one, writes a byte of each of
// its pages on a thread of its own until destroyed, which waits for it.
class PageToucher {
 public:
  PageToucher() = default;
  PageToucher(PixelMemory& memory, size_t bytes) {
    const unsigned char* before = memory.data();
    memory.Reserve(bytes);
    if (memory.data() == before) return;
    thread_ = std::thread([block = memory.data(), size = memory.capacity()] {
      for (size_t i = 0; i < size; i += kPageBytes) block[i] = 0;
    });
  }
  PageToucher(PageToucher&&) = default;
  PageToucher& operator=(PageToucher&& other) {
    Join();
    thread_ = std::move(other.thread_);
    return *this;
  }
  ~PageToucher() { Join(); }

 private:
  static constexpr size_t kPageBytes = 4096;
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  std::thread thread_;
};

template <typename T>
class DeepSource final : public BandSource {
 public:
  DeepSource(const FrameSpec& spec, const ReferenceOrbit& reference, Progress* progress, int tileColumns,
             RecomputeSummary* summary)
      : spec_(spec),
        progress_(progress),
        frame_(FrameOf(spec)),
        tileColumns_(std::min(spec.width, tileColumns)),
        pixels_(reference, SampledFrame(spec), DeepReferenceBits(spec.view, spec.width, spec.height)),
        summary_(summary) {}
  ~DeepSource() override {
    if (summary_ != nullptr) summary_->Add(pixels_.Summary());
  }

  size_t WorkBytesPerRow() const override { return BytesPerRow<T>(spec_.width, tileColumns_); }

  void ProduceSample(int first, int count, const SubPixel& sample, uint8_t* rgb, int32_t* counts) override {
    DeepFrame frame = frame_;
    if (sample.parts > 1) {
      frame.shiftRe = SampleShift(frame.spanRe, frame.width, sample.column, sample.parts);
      frame.shiftIm = SampleShift(frame.spanIm, frame.height, sample.row, sample.parts);
    }
    const size_t pixels = static_cast<size_t>(spec_.width) * static_cast<size_t>(count);
    // One block for every band and sample, in huge pages where it is large, and left
    // uninitialised: the pass writes every value, and its threads, not this one, take the
    // pages' first faults (tens of MiB for a picture in one band).
    DeepPixels<T> out;
    const auto carve = [pixels](PixelLayout& layout, DeepPixels<T>& arrays) {
      arrays.counts = layout.Take<int32_t>(static_cast<long long>(pixels));
      arrays.zRe = layout.Take<T>(static_cast<long long>(pixels));
      arrays.zIm = layout.Take<T>(static_cast<long long>(pixels));
      arrays.dRe = layout.Take<T>(static_cast<long long>(pixels));
      arrays.dIm = layout.Take<T>(static_cast<long long>(pixels));
      arrays.certain = layout.Take<uint8_t>(static_cast<long long>(pixels));
    };
    PixelLayout measure;
    carve(measure, out);
    work_.Reserve(measure.used());
    PixelLayout layout(work_.data());
    carve(layout, out);
    const int32_t* found = out.counts;
    RowProgress rowsDone;
    // The band's work so far: the samples before this one, then this one's rows.
    const double samples = static_cast<double>(sample.parts) * sample.parts;
    const double before = static_cast<double>(sample.row) * sample.parts + sample.column;
    if (progress_ != nullptr) {
      rowsDone = [this, count, samples, before](int rows) { progress_->ShowWithin((before * count + rows) / samples); };
    }
    {
      // The tile engines' block and their painted words are faulted in on threads of their
      // own while the pass runs: after it, the first touch of tens of MiB held up every
      // thread.
      const int tileWidth = std::min(tileColumns_, spec_.width);
      PageToucher engineTouched, wordsTouched;
      if (!spec_.colors) {
        engineTouched = PageToucher(tileMemory_, MandelModel<T>::BlockBytes(tileWidth, count));
        wordsTouched = PageToucher(words_, static_cast<size_t>(tileWidth) * count * sizeof(Uint32));
      }
      pixels_.Rows(frame, first, first + count, out, rowsDone);
    }
    if (counts != nullptr) std::copy(found, found + pixels, counts);

    const Position& view = spec_.view;
    if (spec_.colors) {
      PaintContinuousRows(frame, first, count, out, rgb);
      return;
    }
    for (int column = 0; column < spec_.width; column += tileColumns_) {
      const int columns = std::min(tileColumns_, spec_.width - column);
      // A tile engine that holds what the engine would after Jump(limit): escaped pixels at
      // their count, the others alive at the limit with their value there.
      MandelModel<T> engine(columns, count, view.centerRe, view.centerIm, view.spanRe, view.spanIm,
                            std::move(tileMemory_));
#pragma omp parallel for schedule(static)
      for (int r = 0; r < count; ++r) {
        for (int k = 0; k < columns; ++k) {
          const size_t from = static_cast<size_t>(r) * spec_.width + column + k;
          const int i = r * columns + k;
          engine.zRe[i] = out.zRe[from];
          engine.zIm[i] = out.zIm[from];
          engine.alive[i] = static_cast<uint8_t>(found[from] < 0 ? 1 : 0);
          engine.iterCount[i] = found[from] < 0 ? spec_.iterations : found[from];
        }
      }
      engine.curIter = spec_.iterations;
      PaintTileRgb(engine, spec_.colorIndex, spec_.width, column, rgb, words_);
      tileMemory_ = engine.ReleaseMemory();
    }
  }

 private:
  // Smooth colouring continues each escaped orbit from Z(m) + z with c in long double,
  // the centre plus the offset: past escape the orbit no longer needs the deep precision.
  void PaintContinuousRows(const DeepFrame& frame, int first, int count, const DeepPixels<T>& pixels,
                           uint8_t* rgb) const {
    const int32_t* found = pixels.counts;
    const T *zRe = pixels.zRe, *zIm = pixels.zIm, *dRe = pixels.dRe, *dIm = pixels.dIm;
    const Position& view = spec_.view;
    const int width = spec_.width;
    // The perturbation keeps dW/dc in units of unit.
    const long double unit = DerivativeUnit(frame);
    const auto orbit = [&](int r, int k) {
      const size_t i = static_cast<size_t>(r) * width + k;
      const long double zr = zRe[i], zi = zIm[i];
      // Found outside at the limit: escaped there, as the explorer's paint has it.
      const bool inside = found[i] < 0 && !(zr * zr + zi * zi > 4);
      EscapedOrbit<long double> pixel{inside, found[i] >= 0 ? found[i] : spec_.iterations, zr, zi};
      pixel.derivative = true;
      pixel.dr = dRe[i] / unit;
      pixel.di = dIm[i] / unit;
      return pixel;
    };
    const auto cRe = [&](int k) {
      return view.centerRe + frame.spanRe * static_cast<long double>(k - width / 2) / width + frame.shiftRe;
    };
    const auto cIm = [&](int r) {
      const int row = first + r;
      return view.centerIm + frame.spanIm * static_cast<long double>(row - spec_.height / 2) / spec_.height +
             frame.shiftIm;
    };
    PaintContinuous<long double>(*spec_.colors, count, width, orbit, cRe, cIm, PixelWidth(spec_), width, 0, rgb);
  }

  FrameSpec spec_;
  Progress* progress_;
  DeepFrame frame_;
  int tileColumns_;
  CertifiedPixels<T> pixels_;
  RecomputeSummary* summary_;
  PixelMemory work_;  // a band's counts, values, derivatives and certainty
  PixelMemory words_;  // the painted surface of a tile
  PixelMemory tileMemory_;  // the tile engines' arrays, kept for every tile, band and sample
};

}  // namespace

long DeepReferenceBits(const Position& view, int width, int height) {
  return ReferenceBits(PixelSpacing(view, width, height),
                       std::max(std::fabs(view.centerRe), std::fabs(view.centerIm)));
}

std::unique_ptr<BandSource> MakeDeepSource(const FrameSpec& spec, const ReferenceOrbit& reference,
                                           Progress* progress, RecomputeSummary* summary, int tileColumns) {
  if (DeltaTypeFor(SampleSpacing(spec)) == DeltaType::kLongDouble) {
    return std::make_unique<DeepSource<long double>>(spec, reference, progress, tileColumns, summary);
  }
  return std::make_unique<DeepSource<double>>(spec, reference, progress, tileColumns, summary);
}

size_t DeepOrbitBytes(const FrameSpec& spec) {
  // The reference itself, then what the certified pixels hold beside it.
  const size_t reference = (static_cast<size_t>(spec.iterations) + 1) * 2 * sizeof(long double);
  return reference + (DeltaTypeFor(SampleSpacing(spec)) == DeltaType::kLongDouble
                          ? CertifiedOrbitBytes<long double>(spec.iterations)
                          : CertifiedOrbitBytes<double>(spec.iterations));
}

size_t DeepWorkBytesPerRow(const FrameSpec& spec) {
  const int tile = std::min(spec.width, kTileColumns);
  return DeltaTypeFor(SampleSpacing(spec)) == DeltaType::kLongDouble
             ? BytesPerRow<long double>(spec.width, tile)
             : BytesPerRow<double>(spec.width, tile);
}
