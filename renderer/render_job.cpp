#include "renderer/render_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "deep/decimal.h"
#include "deep/reference.h"
#include "model/view.h"
#include "renderer/deep_source.h"
#include "renderer/film.h"
#include "renderer/frame.h"
#include "renderer/output_file.h"
#include "renderer/progress.h"

namespace {

constexpr size_t kBytesPerMiB = size_t{1} << 20;
// What the program holds besides the bands (code, libraries, thread stacks, the PNG
// compressor, about 10 MiB): the bands get the rest, so the whole process keeps within
// the budget.
constexpr size_t kProgramBytes = 16 * kBytesPerMiB;

size_t BandBudget(int memoryMiB) {
  const size_t budget = static_cast<size_t>(memoryMiB) * kBytesPerMiB;
  return budget >= 2 * kProgramBytes ? budget - kProgramBytes : budget / 2;
}
// Deeper, the pixels' offsets would lose bits to long double's subnormal range.
constexpr long double kDeepestScale = 1e-4900L;

FrameSpec SpecFor(const RenderOptions& options, long double scale) {
  FrameSpec spec;
  spec.view = ViewAt(options.centerRe, options.centerIm, scale, options.width, options.height);
  spec.width = options.width;
  spec.height = options.height;
  spec.iterations = options.iterations;
  spec.colorIndex = options.colorIndex;
  spec.precision = options.precision;
  if (spec.precision == '0') {
    spec.precision = NeedsDeep(spec.view, spec.width, spec.height) ? kDeepPrecision
                                                                   : PrecisionFor(options.width, options.height, spec.view);
  }
  return spec;
}

bool IsDeep(const FrameSpec& spec) { return spec.precision == kDeepPrecision; }

// The escape counts kept for --counts, per row.
size_t CountsBytesPerRow(const RenderOptions& options, const FrameSpec& spec) {
  return options.countsPath.empty() ? 0 : static_cast<size_t>(spec.width) * sizeof(int32_t);
}

size_t WorkBytesPerRow(const RenderOptions& options, const FrameSpec& spec) {
  return (IsDeep(spec) ? DeepWorkBytesPerRow(spec) : EngineWorkBytesPerRow(spec)) + CountsBytesPerRow(options, spec);
}

int Complain(const std::string& message, int status) {
  std::fprintf(stderr, "mandelscope-render: %s\n", message.c_str());
  return status;
}

long double ScaleOfFrame(const RenderOptions& options, int frame) {
  return options.frames > 0 ? FrameScale(options.scale, options.zoomTo, options.frames, frame) : options.scale;
}

// The centre as the reference orbit reads it: decimal text, the imaginary part negated as
// --im is.
std::string NegatedText(const std::string& text) {
  if (text.empty()) return "0";
  if (text[0] == '-') return text.substr(1);
  if (text[0] == '+') return "-" + text.substr(1);
  return "-" + text;
}

// The reference orbit shared by every deep frame of the run, at the precision of the
// deepest frame of the whole film, so that every process of a film makes the same one:
// read from --reference when that file exists, computed (and saved there) otherwise.
int PrepareReference(const RenderOptions& options, ReferenceOrbit& orbit, std::FILE* progressStream) {
  if (!IsDecimal(options.reText)) return Complain("--re " + options.reText + ": a deep view's centre must be decimal text", kExitRenderBadRequest);
  if (!options.imText.empty() && !IsDecimal(options.imText)) {
    return Complain("--im " + options.imText + ": a deep view's centre must be decimal text", kExitRenderBadRequest);
  }
  const std::string re = options.reText, im = NegatedText(options.imText);
  const int lastFrame = options.frames > 0 ? options.frames - 1 : 0;
  for (const int frame : {0, lastFrame}) {
    if (std::fabs(ScaleOfFrame(options, frame)) < kDeepestScale) {
      return Complain("--scale: deep views reach down to 1e-4900, not " +
                          (frame == 0 ? options.scaleText : options.zoomToText),
                      kExitRenderBadRequest);
    }
  }
  long bits = 0;
  for (const int frame : {0, lastFrame}) {
    const FrameSpec spec = SpecFor(options, ScaleOfFrame(options, frame));
    bits = std::max(bits, DeepReferenceBits(spec.view, spec.width, spec.height));
  }
  const std::string& path = options.referencePath;
  struct stat existing;
  if (!path.empty() && stat(path.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode)) {
    std::string error;
    if (!LoadReference(path, orbit, error)) return Complain("--reference " + path + " " + error, kExitRenderBadRequest);
    if (!ReferenceMatches(orbit, re, im, bits, options.iterations)) {
      return Complain("--reference " + path + " was made for another view (centre, bits or iterations differ)",
                      kExitRenderBadRequest);
    }
    return 0;
  }
  Progress progress(options.iterations, progressStream);
  long long shown = 0;
  orbit = ComputeReference(re, im, bits, options.iterations, [&](long long done, long long) {
    progress.Advance(done - shown);
    shown = done;
  });
  progress.Finish();
  if (path.empty()) return 0;
  OutputFile file;
  if (!file.Open(path) || !WriteReference(orbit, file.Stream()) || !file.Commit()) {
    if (file.Error().empty()) file.Fail(std::strerror(errno != 0 ? errno : EIO));
    return Complain(file.Error(), kExitRenderWriteFailed);
  }
  return 0;
}

int RenderAll(const RenderOptions& options, Progress& progress, std::FILE* progressStream) {
  const bool film = options.frames > 0;
  FramePattern pattern;
  std::string error;
  if (film) pattern.Parse(options.output, error);
  const int first = film ? options.firstFrame : 0;
  const int last = film ? options.lastFrame : 0;
  size_t budget = BandBudget(options.memoryMiB);

  // Deep frames hold the reference orbit and the skip table besides their bands. Whether
  // a frame is deep follows its scale, so the film's two ends tell.
  size_t deepBytes = 0;
  for (const int frame : {first, last}) {
    const FrameSpec spec = SpecFor(options, ScaleOfFrame(options, frame));
    if (IsDeep(spec)) deepBytes = std::max(deepBytes, DeepOrbitBytes(spec));
  }
  const bool anyDeep = deepBytes > 0;
  if (deepBytes >= budget) {
    return Complain("--memory " + std::to_string(options.memoryMiB) + " MiB cannot hold the reference orbit of " +
                        std::to_string(options.iterations) + " iterations",
                    kExitRenderBadRequest);
  }
  budget -= deepBytes;

  // Refused before any work: a budget too small for one row of some frame. Long double
  // rows cost the most among the engine's, and a deep frame's rows most at the deepest
  // end, so frames need a look one by one only when those do not fit.
  FrameSpec widest = SpecFor(options, options.scale);
  widest.precision = 'l';
  size_t widestRow = WorkBytesPerRow(options, widest);
  for (const int frame : {first, last}) {
    widestRow = std::max(widestRow, WorkBytesPerRow(options, SpecFor(options, ScaleOfFrame(options, frame))));
  }
  const bool allFit = BandRows(widest, widestRow, budget) > 0;
  for (int frame = first; frame <= last && !allFit; ++frame) {
    const FrameSpec spec = SpecFor(options, ScaleOfFrame(options, frame));
    if (BandRows(spec, WorkBytesPerRow(options, spec), budget) == 0) {
      return Complain("--memory " + std::to_string(options.memoryMiB) + " MiB cannot hold one row of " +
                          std::to_string(options.width) + " pixels",
                      kExitRenderBadRequest);
    }
  }
  FramePattern countsPattern;
  if (film && !options.countsPath.empty()) countsPattern.Parse(options.countsPath, error);

  ReferenceOrbit reference;
  if (anyDeep) {
    const int status = PrepareReference(options, reference, progressStream);
    if (status != 0) return status;
  }

  for (int frame = first; frame <= last; ++frame) {
    const FrameSpec spec = SpecFor(options, ScaleOfFrame(options, frame));
    std::unique_ptr<BandSource> source = IsDeep(spec) ? MakeDeepSource(spec, reference, &progress) : MakeEngineSource(spec);
    const int bandRows = BandRows(spec, source->WorkBytesPerRow() + CountsBytesPerRow(options, spec), budget);
    const std::string path = film ? pattern.Name(frame) : options.output;
    const std::string countsPath =
        options.countsPath.empty() ? std::string() : film ? countsPattern.Name(frame) : options.countsPath;
    if (!RenderFrame(spec, *source, bandRows, path, &progress, error, countsPath)) {
      progress.Finish();
      return Complain(error, kExitRenderWriteFailed);
    }
  }
  progress.Finish();
  return 0;
}

}  // namespace

int RunRender(const RenderOptions& options, std::FILE* progressStream) {
  const int frames = options.frames > 0 ? options.lastFrame - options.firstFrame + 1 : 1;
  Progress progress(static_cast<long long>(frames) * options.height, progressStream);
  try {
    return RenderAll(options, progress, progressStream);
  } catch (const std::bad_alloc&) {
    progress.Finish();
    return Complain("not enough memory for a " + std::to_string(options.width) + "x" +
                        std::to_string(options.height) + " picture in bands of " +
                        std::to_string(options.memoryMiB) + " MiB",
                    kExitRenderOutOfMemory);
  }
}
