// Supersampling: each band is painted once per sample of the pixels' K x K grids, and
// the samples are averaged as light adds up, in linear intensity rather than in the
// sRGB bytes.

#include <cmath>
#include <memory>

#include "engine/pixel_memory.h"
#include "renderer/frame.h"

namespace {

constexpr size_t kChannels = 3;

double DecodedSrgb(int byte) {
  const double v = byte / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

uint8_t EncodedSrgb(double linear) {
  const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  const double byte = std::round(v * 255.0);
  return static_cast<uint8_t>(byte < 0 ? 0 : byte > 255 ? 255 : byte);
}

class SupersampledSource final : public BandSource {
 public:
  SupersampledSource(const FrameSpec& spec, std::unique_ptr<BandSource> samples)
      : width_(spec.width), parts_(spec.supersample), samples_(std::move(samples)) {
    for (int byte = 0; byte < 256; ++byte) decoded_[byte] = DecodedSrgb(byte);
  }

  size_t WorkBytesPerRow() const override {
    return samples_->WorkBytesPerRow() + static_cast<size_t>(width_) * (kChannels * sizeof(double) + kChannels);
  }

  void ProduceSample(int first, int count, const SubPixel&, uint8_t* rgb, int32_t* counts) override {
    const long long values = static_cast<long long>(width_) * count * static_cast<long long>(kChannels);
    // Kept from band to band: a band's sums are tens of megabytes, slow to fault in afresh.
    sums_.Reserve(static_cast<size_t>(values) * sizeof(double));
    sample_.Reserve(static_cast<size_t>(values));
    double* const sum = reinterpret_cast<double*>(sums_.data());
    uint8_t* const sample = sample_.data();
    // The counts come from the middle sample (just below and right of the middle for even K).
    const int middle = parts_ / 2;
    for (int row = 0; row < parts_; ++row) {
      for (int column = 0; column < parts_; ++column) {
        const bool counted = row == middle && column == middle;
        samples_->ProduceSample(first, count, SubPixel{column, row, parts_}, sample, counted ? counts : nullptr);
        // Each value adds its samples in the same order on any thread.
        const bool firstSample = row == 0 && column == 0;
#pragma omp parallel for schedule(static)
        for (long long i = 0; i < values; ++i) sum[i] = (firstSample ? 0.0 : sum[i]) + decoded_[sample[i]];
      }
    }
    const double samples = static_cast<double>(parts_) * parts_;
#pragma omp parallel for schedule(static)
    for (long long i = 0; i < values; ++i) rgb[i] = EncodedSrgb(sum[i] / samples);
  }

 private:
  int width_;
  int parts_;
  std::unique_ptr<BandSource> samples_;
  double decoded_[256];
  PixelMemory sums_;    // a band's sums of the samples' linear values
  PixelMemory sample_;  // one sample's picture of the band
};

}  // namespace

std::unique_ptr<BandSource> MakeSupersampledSource(const FrameSpec& spec, std::unique_ptr<BandSource> samples) {
  if (spec.supersample <= 1) return samples;
  return std::make_unique<SupersampledSource>(spec, std::move(samples));
}

size_t SupersampleBytesPerRow(const FrameSpec& spec) {
  return spec.supersample <= 1 ? 0 : static_cast<size_t>(spec.width) * (kChannels * sizeof(double) + kChannels);
}
