#include "renderer/render_job.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "deep/reference.h"
#include "deep/reference_file.h"
#include "engine/pixel_memory.h"
#include "renderer/deep_source.h"
#include "renderer/frame.h"
#include "files/output_file.h"
#include "renderer/progress.h"
#include "renderer/render_plan.h"

namespace {

// How a run ended: status 0, or another with the one line that says why.
struct Outcome {
  int status = 0;
  std::string message;
};

Outcome Failed(int status, const std::string& message) { return {status, message}; }

// The plan's reference orbit: read from its file when that exists, computed (and saved
// there) otherwise. An existing file is input and is refused unless it is sound; a path
// that can be neither read nor written is found before the orbit is computed.
Outcome PrepareReference(const ReferencePlan& plan, ReferenceOrbit& orbit, std::FILE* progressStream) {
  const std::string& path = plan.path;
  OutputFile file;
  if (!path.empty()) {
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0) {
      std::string error;
      if (!LoadReference(path, plan.iterations, orbit, error)) {
        return Failed(kExitRenderBadRequest, "--reference " + path + " " + error);
      }
      if (!ReferenceMatches(orbit, plan.re, plan.im, plan.bits, plan.iterations)) {
        return Failed(kExitRenderBadRequest, "--reference " + path + " " + kReferenceForAnotherView);
      }
      return {};
    }
    if (errno != ENOENT) {
      return Failed(kExitRenderBadRequest, "--reference " + path + " cannot be read: " + std::strerror(errno));
    }
    if (!file.Open(path)) return Failed(kExitRenderWriteFailed, file.Error());
  }
  // A reference computed again with more bits starts a progress line of its own.
  auto progress = std::make_unique<Progress>(plan.iterations, progressStream);
  long long shown = 0;
  orbit = ComputeTrustedReference(plan.re, plan.im, plan.bits, plan.iterations, [&](long long done, long long) {
    if (done < shown) {
      progress->Finish();
      progress = std::make_unique<Progress>(plan.iterations, progressStream);
      shown = 0;
    }
    progress->Advance(done - shown);
    shown = done;
  });
  progress->Finish();
  if (path.empty()) return {};
  if (!WriteReference(orbit, file.Stream()) || !file.Commit()) {
    if (file.Error().empty()) file.Fail(std::strerror(errno != 0 ? errno : EIO));
    return Failed(kExitRenderWriteFailed, file.Error());
  }
  return {};
}

// Runs a checked plan: the reference orbit if deep frames need it, then every frame.
Outcome RunPlan(const RenderPlan& plan, Progress& progress, std::FILE* progressStream, RecomputeSummary& summary) {
  ReferenceOrbit reference;
  if (plan.NeedsReference()) {
    // The first frame's files are checked before the orbit's long computation.
    const FramePlan first = plan.Frame(plan.FirstFrame());
    for (const std::string& path : {first.path, first.countsPath}) {
      OutputFile output;
      if (!path.empty() && !output.Check(path)) return Failed(kExitRenderWriteFailed, output.Error());
    }
    Outcome prepared = PrepareReference(plan.Reference(), reference, progressStream);
    if (prepared.status != 0) return prepared;
  }
  PixelMemory pixels;  // the engine frames' tiles, one block for the whole run
  for (int index = plan.FirstFrame(); index <= plan.LastFrame(); ++index) {
    const FramePlan frame = plan.Frame(index);
    // A deep frame's bands are budgeted without the engine's block.
    if (frame.spec.precision == Precision::kDeep) pixels = PixelMemory();
    std::unique_ptr<BandSource> source = MakeSupersampledSource(
        frame.spec, frame.spec.precision == Precision::kDeep
                        ? MakeDeepSource(frame.spec, reference, &progress, &summary)
                        : MakeEngineSource(frame.spec, kTileColumns, &progress, &pixels));
    std::string error;
    if (!RenderFrame(frame.spec, *source, frame.bandRows, frame.path, &progress, error, frame.countsPath)) {
      return Failed(kExitRenderWriteFailed, error);
    }
  }
  return {};
}

}  // namespace

std::string DescribeRecompute(const RecomputeSummary& summary) {
  std::string text = "deep counts: " + std::to_string(summary.pixels) + " pixels, " +
                     std::to_string(summary.longDouble) + " recomputed with long double deltas, " +
                     std::to_string(summary.doubleDouble) + " with double-double, " +
                     std::to_string(summary.quadDouble) + " with quad-double, " +
                     std::to_string(summary.multiPrecision) + " in MPFR";
  if (summary.multiPrecision > 0) {
    text += " at " + std::to_string(summary.minBits);
    if (summary.maxBits != summary.minBits) text += " to " + std::to_string(summary.maxBits);
    text += " bits";
  }
  return text;
}

int RunRender(const RenderOptions& options, std::FILE* progressStream) {
  RenderPlan plan;
  Outcome outcome;
  outcome.message = plan.Make(options, ProgramBytes());
  if (!outcome.message.empty()) {
    outcome.status = kExitRenderBadRequest;
  } else {
    Progress progress(plan.TotalRows(), progressStream);
    RecomputeSummary summary;
    try {
      outcome = RunPlan(plan, progress, progressStream, summary);
    } catch (const std::bad_alloc&) {
      outcome = Failed(kExitRenderOutOfMemory, "not enough memory for a " + std::to_string(options.width) + "x" +
                                                   std::to_string(options.height) + " picture in bands of " +
                                                   std::to_string(options.memoryMiB) + " MiB");
    }
    // The progress line is cleared before the message that ends the run.
    progress.Finish();
    if (outcome.status == 0 && summary.pixels > 0 && !options.quiet) {
      std::fprintf(stderr, "mandelscope-render: %s\n", DescribeRecompute(summary).c_str());
    }
  }
  if (outcome.status != 0) std::fprintf(stderr, "mandelscope-render: %s\n", outcome.message.c_str());
  return outcome.status;
}
