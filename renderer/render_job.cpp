#include "renderer/render_job.h"

#include <memory>
#include <new>
#include <string>

#include "model/view.h"
#include "renderer/film.h"
#include "renderer/frame.h"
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

FrameSpec SpecFor(const RenderOptions& options, long double scale) {
  FrameSpec spec;
  spec.view = ViewAt(options.centerRe, options.centerIm, scale, options.width, options.height);
  spec.width = options.width;
  spec.height = options.height;
  spec.iterations = options.iterations;
  spec.colorIndex = options.colorIndex;
  spec.precision =
      options.precision == '0' ? PrecisionFor(options.width, options.height, spec.view) : options.precision;
  return spec;
}

int Complain(const std::string& message, int status) {
  std::fprintf(stderr, "mandelscope-render: %s\n", message.c_str());
  return status;
}

long double ScaleOfFrame(const RenderOptions& options, int frame) {
  return options.frames > 0 ? FrameScale(options.scale, options.zoomTo, options.frames, frame) : options.scale;
}

int RenderAll(const RenderOptions& options, Progress& progress) {
  const bool film = options.frames > 0;
  FramePattern pattern;
  std::string error;
  if (film) pattern.Parse(options.output, error);
  const int first = film ? options.firstFrame : 0;
  const int last = film ? options.lastFrame : 0;
  const size_t budget = BandBudget(options.memoryMiB);

  // Refused before any work: a budget too small for one row of some frame. Long double
  // rows cost the most, so frames need a look one by one only when those do not fit.
  FrameSpec widest = SpecFor(options, options.scale);
  widest.precision = 'l';
  const bool allFit = BandRows(widest, EngineWorkBytesPerRow(widest), budget) > 0;
  for (int frame = first; frame <= last && !allFit; ++frame) {
    const FrameSpec spec = SpecFor(options, ScaleOfFrame(options, frame));
    if (BandRows(spec, EngineWorkBytesPerRow(spec), budget) == 0) {
      return Complain("--memory " + std::to_string(options.memoryMiB) + " MiB cannot hold one row of " +
                          std::to_string(options.width) + " pixels",
                      kExitRenderBadRequest);
    }
  }

  for (int frame = first; frame <= last; ++frame) {
    const FrameSpec spec = SpecFor(options, ScaleOfFrame(options, frame));
    std::unique_ptr<BandSource> source = MakeEngineSource(spec);
    const int bandRows = BandRows(spec, source->WorkBytesPerRow(), budget);
    const std::string path = film ? pattern.Name(frame) : options.output;
    if (!RenderFrame(spec, *source, bandRows, path, &progress, error)) {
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
    return RenderAll(options, progress);
  } catch (const std::bad_alloc&) {
    progress.Finish();
    return Complain("not enough memory for a " + std::to_string(options.width) + "x" +
                        std::to_string(options.height) + " picture in bands of " +
                        std::to_string(options.memoryMiB) + " MiB",
                    kExitRenderOutOfMemory);
  }
}
