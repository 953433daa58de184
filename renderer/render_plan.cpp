#include "renderer/render_plan.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "deep/decimal.h"
#include "files/png_file.h"
#include "model/view.h"
#include "render/gradient.h"
#include "renderer/deep_source.h"
#include "renderer/output_names.h"

namespace {

constexpr size_t kBytesPerMiB = size_t{1} << 20;
constexpr size_t kBytesPerRgbPixel = 3;
// What a run adds to the program's resident memory besides its bands and reference: a
// huge page each of the tiles' pixel memory, of a deep band's block and of the PNG
// compressors' block rounded up, the PNG compressor, the counts' row, and per thread its
// stack and the runtime's state; each thread's PNG compressor is added apart.
constexpr size_t kRunBytes = 7 * kBytesPerMiB;
constexpr size_t kThreadBytes = 64 << 10;


bool IsDeep(const FrameSpec& spec) { return spec.precision == Precision::kDeep; }

long double ScaleOfFrame(const RenderOptions& options, int frame) {
  return options.frames > 0 ? FrameScale(options.scale, options.zoomTo, options.frames, frame) : options.scale;
}

// The view and precision of a picture at scale: the one asked for, or the one the rule
// picks.
// A supersampled picture takes the arithmetic that tells its samples apart.
FrameSpec SpecAt(const RenderOptions& options, long double scale,
                 const std::shared_ptr<const ContinuousColors>& colors = nullptr) {
  FrameSpec spec;
  spec.view = ViewAt(options.centerRe, options.centerIm, scale, options.width, options.height);
  spec.width = options.width;
  spec.height = options.height;
  spec.iterations = options.iterations;
  spec.colorIndex = options.colorIndex;
  spec.supersample = options.supersample;
  spec.colors = colors;
  spec.precision = options.precision ? *options.precision
                                     : PrecisionFor(options.precisionRule, spec.view, spec.width * spec.supersample,
                                                    spec.height * spec.supersample);
  return spec;
}

}  // namespace

FrameSpec RenderPlan::SpecOf(int index) const { return SpecAt(options_, ScaleOfFrame(options_, index), colors_); }

std::string RenderPlan::MakeColors(const RenderOptions& options) {
  if (!options.smooth && !options.distance) return {};
  auto colors = std::make_shared<ContinuousColors>();
  colors->smooth = options.smooth;
  colors->distance = options.distance;
  colors->logarithmic = !options.paletteLinear;
  colors->scale = options.paletteScale != 0 ? options.paletteScale : colors->logarithmic ? 1 : 1.0 / 32;
  colors->offset = options.paletteOffset;
  if (!ParseHexColor(options.insideText, colors->inside)) {
    return "--inside " + options.insideText + ": not a colour RRGGBB";
  }
  std::string error;
  if (!options.paletteFile.empty()) {
    if (!ReadGradientFile(options.paletteFile, colors->gradient, error)) {
      return "--palette " + options.paletteFile + ": " + error;
    }
  } else if (!BuiltInGradient(options.paletteName, colors->gradient)) {
    return "--palette " + options.paletteName + ": no such gradient (there are " + BuiltInGradientNames() + ")";
  }
  colors_ = std::move(colors);
  return {};
}

size_t ProgramBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  const long pageBytes = sysconf(_SC_PAGESIZE);
  return static_cast<size_t>(std::max(resident, 0L)) * static_cast<size_t>(std::max(pageBytes, 0L)) + kRunBytes +
         (kThreadBytes + PngFile::WorkBytesPerThread()) * static_cast<size_t>(omp_get_max_threads());
}

size_t RenderPlan::RowBytes(const FrameSpec& spec) const {
  return static_cast<size_t>(spec.width) * kBytesPerRgbPixel + WorkBytesPerRow(spec);
}

size_t RenderPlan::WorkBytesPerRow(const FrameSpec& spec) const {
  // The escape counts kept for --counts.
  const size_t counts = options_.countsPath.empty() ? 0 : static_cast<size_t>(spec.width) * sizeof(int32_t);
  const size_t source = IsDeep(spec) ? DeepWorkBytesPerRow(spec) : EngineWorkBytesPerRow(spec);
  return source + SupersampleBytesPerRow(spec) + counts + PngFile::WorkBytesPerRow(spec.width);
}

long long RenderPlan::TotalRows() const {
  return static_cast<long long>(last_ - first_ + 1) * options_.height;
}

FramePlan RenderPlan::Frame(int index) const {
  FramePlan frame;
  frame.spec = SpecOf(index);
  frame.bandRows = BandRows(frame.spec, WorkBytesPerRow(frame.spec), bandBudget_);
  frame.path = film_ ? pattern_.Name(index) : options_.output;
  if (!options_.countsPath.empty()) frame.countsPath = film_ ? countsPattern_.Name(index) : options_.countsPath;
  return frame;
}

std::vector<NamedOutput> RenderPlan::Outputs() const {
  auto names = [this](const FramePattern& pattern, const std::string& path) {
    FrameNames fixed;
    fixed.prefix = path;
    return film_ ? pattern.Names(first_, last_) : fixed;
  };
  std::vector<NamedOutput> outputs = {{"-o " + options_.output, names(pattern_, options_.output)}};
  if (!options_.countsPath.empty()) {
    outputs.push_back({"--counts " + options_.countsPath, names(countsPattern_, options_.countsPath)});
  }
  if (!options_.referencePath.empty()) {
    FrameNames reference;
    reference.prefix = options_.referencePath;
    outputs.push_back({"--reference " + options_.referencePath, reference});
  }
  return outputs;
}

std::string RenderPlan::Make(const RenderOptions& options, size_t programBytes) {
  options_ = options;
  film_ = options.frames > 0;
  first_ = film_ ? options.firstFrame : 0;
  last_ = film_ ? options.lastFrame : 0;
  std::string error;
  if (film_ && !pattern_.Parse(options.output, error)) return "-o " + options.output + ": " + error;
  if (film_ && !options.countsPath.empty() && !countsPattern_.Parse(options.countsPath, error)) {
    return "--counts " + options.countsPath + ": " + error;
  }
  const std::string shared = SharedOutputFile(Outputs());
  if (!shared.empty()) return shared;

  const std::string colors = MakeColors(options);
  if (!colors.empty()) return colors;
  // Deep frames hold the reference orbit and the skip table besides their bands. Whether
  // a frame is deep follows its scale, so the range's two ends tell.
  size_t deepBytes = 0;
  for (const int frame : {first_, last_}) {
    const FrameSpec spec = SpecOf(frame);
    if (IsDeep(spec)) deepBytes = std::max(deepBytes, DeepOrbitBytes(spec));
  }
  needsReference_ = deepBytes > 0;
  if (needsReference_) {
    if (!IsDecimal(options.reText)) return "--re " + options.reText + ": a deep view's centre must be decimal text";
    if (!options.imText.empty() && !IsDecimal(options.imText)) {
      return "--im " + options.imText + ": a deep view's centre must be decimal text";
    }
    // The reference serves the whole film, so both of its ends must be within reach.
    const int filmLast = film_ ? options.frames - 1 : 0;
    for (const int frame : {0, filmLast}) {
      if (std::fabs(ScaleOfFrame(options, frame)) < kDeepestScale) {
        return (frame == 0 ? "--scale " + options.scaleText : "--zoom-to " + options.zoomToText) +
               ": the deepest scale is 1e-4900";
      }
    }
    reference_.re = options.reText;
    // The reference reads the imaginary part negated, as --im gives it.
    reference_.im = NegatedDecimal(options.imText);
    reference_.iterations = options.iterations;
    reference_.path = options.referencePath;
    for (const int frame : {0, filmLast}) {
      const FrameSpec spec = SpecOf(frame);
      reference_.bits = std::max(reference_.bits, DeepReferenceBits(spec.view, spec.width * spec.supersample, spec.height * spec.supersample));
    }
  }

  // The budget holds the whole process: the program, the reference orbit and the bands,
  // which need room for one row of every frame at least. A frame's row costs the most
  // at the range's ends, or in long double in between, so frames need a look one by one
  // only when that bound does not fit.
  const size_t budget = static_cast<size_t>(options.memoryMiB) * kBytesPerMiB;
  size_t rowBytes = 0;
  for (const int frame : {first_, last_}) rowBytes = std::max(rowBytes, RowBytes(SpecOf(frame)));
  if (film_) {
    FrameSpec widest = SpecAt(options, options.scale, colors_);
    widest.precision = Precision::kLongDouble;
    const size_t bound = std::max(rowBytes, RowBytes(widest));
    if (programBytes + deepBytes + bound <= budget) {
      rowBytes = bound;
    } else {
      for (int frame = first_; frame <= last_; ++frame) rowBytes = std::max(rowBytes, RowBytes(SpecOf(frame)));
    }
  }
  const size_t needed = programBytes + deepBytes + rowBytes;
  if (needed > budget) {
    const std::string what = programBytes + deepBytes >= budget && needsReference_
                                 ? "the reference orbit of " + std::to_string(options.iterations) + " iterations"
                                 : "one row of " + std::to_string(options.width) + " pixels";
    return "--memory " + std::to_string(options.memoryMiB) + " MiB cannot hold " + what +
           " besides the program: the smallest budget that works is " +
           std::to_string((needed + kBytesPerMiB - 1) / kBytesPerMiB) + " MiB";
  }
  bandBudget_ = budget - programBytes - deepBytes;
  return {};
}
