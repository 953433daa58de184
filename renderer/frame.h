#pragma once
// One picture of the renderer: the view, its size and depth, and the pipeline that turns it
// into a PNG band by band (a source paints each band's rows, the file takes them in order).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model/position.h"
#include "model/precision.h"
#include "render/continuous_colors.h"

class PixelMemory;
class PngFile;
class Progress;

struct FrameSpec {
  Position view;
  int width;
  int height;
  int iterations;
  int colorIndex;  // palette entry, in the palette's cycling order
  Precision precision;
  int supersample = 1;  // K x K samples per pixel
  // The continuous colourings; null for the explorer's scheme colorIndex.
  std::shared_ptr<const ContinuousColors> colors = nullptr;
};

// One of the K x K samples of a pixel: column and row of the grid, whose cells' centres
// are the samples. The one sample of K = 1 is the pixel's own point.
struct SubPixel {
  int column = 0;
  int row = 0;
  int parts = 1;
};

// How far sample part of parts lies from its pixel's point along a line of size pixels
// across span: (2 part + 1 - parts) / (2 parts) of a pixel, 0 for the middle one.
inline long double SampleShift(long double span, int size, int part, int parts) {
  return span * static_cast<long double>(2 * part + 1 - parts) /
         (2.0L * static_cast<long double>(parts) * static_cast<long double>(size));
}

// A pixel's width in the plane.
inline double PixelWidth(const FrameSpec& spec) {
  return static_cast<double>(spec.view.spanRe / static_cast<long double>(spec.width));
}

// Paints the picture's rows on demand; each band is painted exactly as it would be in the
// whole picture.
class BandSource {
 public:
  virtual ~BandSource() = default;
  // Memory this source takes per row of a band, on top of the band's RGB bytes.
  virtual size_t WorkBytesPerRow() const = 0;
  // Fills rows [first, first + count) as packed 8-bit red, green, blue, row after row,
  // and, unless counts is null, their escape counts (width per row; -1 for a pixel that did
  // not escape below the limit).
  void Produce(int first, int count, uint8_t* rgb, int32_t* counts) { ProduceSample(first, count, {}, rgb, counts); }
  // The same with every pixel taken at the given sample of its grid instead of its own
  // point: the picture of the view moved by the sample's shift.
  virtual void ProduceSample(int first, int count, const SubPixel& sample, uint8_t* rgb, int32_t* counts) = 0;
};

// A picture of K x K samples per pixel from a source of single samples (FrameSpec::supersample
// is K): each band is asked for once per sample, and the samples are averaged in
// linear light (sRGB decoded, averaged, encoded). The counts are those of the middle
// sample for odd K, of the one just below and right of the middle for even K.
std::unique_ptr<BandSource> MakeSupersampledSource(const FrameSpec& spec, std::unique_ptr<BandSource> samples);
// What the supersampling adds to the samples' own work per row.
size_t SupersampleBytesPerRow(const FrameSpec& spec);

// SDL 1.2 keeps a surface's pitch in 16 bits, so a 32-bit surface holds at most 16383
// columns: the engine paints each band in tiles of at most this many columns.
constexpr int kTileColumns = 4096;

// The source that runs the explorer's own engine and painting for spec. A band's work is
// shown on progress, when given, as it is done. memory, when given, holds the tiles'
// pixel arrays and outlives the source, so the frames of a film reuse one block instead
// of faulting in fresh zeroed pages for each (a sixth of a film's processor time).
std::unique_ptr<BandSource> MakeEngineSource(const FrameSpec& spec, int tileColumns = kTileColumns,
                                             Progress* progress = nullptr, PixelMemory* memory = nullptr);
// What that source's WorkBytesPerRow will be, known before it probes the view.
size_t EngineWorkBytesPerRow(const FrameSpec& spec);

// Rows per band for a budget of budgetBytes: as many as fit, at most height; 0 when not
// even one row fits.
int BandRows(const FrameSpec& spec, size_t workBytesPerRow, size_t budgetBytes);

// Paints spec through source in bands of bandRows and writes them to path, and the escape
// counts to countsPath unless it is empty. False, with error set to one line, when a file
// cannot be written; nothing is left at its path then.
bool RenderFrame(const FrameSpec& spec, BandSource& source, int bandRows, const std::string& path,
                 Progress* progress, std::string& error, const std::string& countsPath = {});
