#include "renderer/frame.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/pixel_memory.h"
#include "renderer/counts_file.h"
#include "files/png_file.h"
#include "renderer/progress.h"

namespace {

constexpr size_t kBytesPerRgbPixel = 3;

}  // namespace

int BandRows(const FrameSpec& spec, size_t workBytesPerRow, size_t budgetBytes) {
  // With width 1000 and 5000 work bytes, a row takes 8000 bytes, so a budget of 1000000 gives 125
  // rows, or 100 if height is 100.
  const size_t rowBytes = static_cast<size_t>(spec.width) * kBytesPerRgbPixel + workBytesPerRow;
  const size_t rows = budgetBytes / rowBytes;
  return static_cast<int>(std::min<size_t>(rows, static_cast<size_t>(spec.height)));
}

bool RenderFrame(const FrameSpec& spec, BandSource& source, int bandRows, const std::string& path,
                 Progress* progress, std::string& error, const std::string& countsPath) {
  PngFile png;
  CountsFile counts;
  const bool withCounts = !countsPath.empty();
  if (!png.Open(path, spec.width, spec.height)) {
    error = png.Error();
    return false;
  }
  if (withCounts && !counts.Open(countsPath, spec.width, spec.height, spec.iterations)) {
    error = counts.Error();
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(spec.width) * kBytesPerRgbPixel;
  // Uninitialised: the source fills every byte of a band's rows. In huge pages when large:
  // thousands of small pages faulted in at once by every thread wait on each other.
  PixelMemory bandMemory;
  bandMemory.Reserve(rowBytes * static_cast<size_t>(bandRows));
  uint8_t* const band = bandMemory.data();
  std::vector<int32_t> bandCounts(withCounts ? static_cast<size_t>(spec.width) * static_cast<size_t>(bandRows) : 0);
  for (int first = 0; first < spec.height; first += bandRows) {
    const int count = std::min(bandRows, spec.height - first);
    source.Produce(first, count, band, withCounts ? bandCounts.data() : nullptr);
    // The whole band at once, so its rows are deflated in pieces on every thread.
    if (!png.WriteRows(band, count)) {
      error = png.Error();
      return false;
    }
    for (int r = 0; r < count && withCounts; ++r) {
      if (!counts.WriteRow(bandCounts.data() + static_cast<size_t>(spec.width) * static_cast<size_t>(r))) {
        error = counts.Error();
        return false;
      }
    }
    if (progress != nullptr) progress->ShowWritten(count, count);
    if (progress != nullptr) progress->Advance(count);
  }
  // The picture is committed only once the counts are safely written too.
  if (withCounts && !counts.Finish()) {
    error = counts.Error();
    return false;
  }
  if (!png.Finish()) {
    error = png.Error();
    return false;
  }
  return true;
}
