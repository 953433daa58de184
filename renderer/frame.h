#pragma once
// One picture of the renderer: the view, its size and depth, and the pipeline that turns it
// into a PNG band by band (a source paints each band's rows, the file takes them in order).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model/position.h"
#include "model/precision.h"

class PngFile;
class Progress;

struct FrameSpec {
  Position view;
  int width;
  int height;
  int iterations;
  int colorIndex;  // palette entry, in the palette's cycling order
  Precision precision;
};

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
  virtual void Produce(int first, int count, uint8_t* rgb, int32_t* counts) = 0;
};

// SDL 1.2 keeps a surface's pitch in 16 bits, so a 32-bit surface holds at most 16383
// columns: the engine paints each band in tiles of at most this many columns.
constexpr int kTileColumns = 4096;

// The source that runs the explorer's own engine and painting for spec.
std::unique_ptr<BandSource> MakeEngineSource(const FrameSpec& spec, int tileColumns = kTileColumns);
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
