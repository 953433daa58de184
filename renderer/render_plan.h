#pragma once
// What a run of the renderer will do, decided and checked before any work: its frames,
// each frame's view, precision, bands and files, and the reference orbit that its deep
// frames share.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "renderer/film.h"
#include "renderer/frame.h"
#include "renderer/output_names.h"
#include "renderer/render_options.h"

// Deeper, the pixels' offsets would lose bits to long double's subnormal range.
constexpr long double kDeepestScale = 1e-4900L;

// One picture of the run.
struct FramePlan {
  FrameSpec spec;
  int bandRows = 0;  // rows per band, within the budget
  std::string path;
  std::string countsPath;  // empty: no counts
};

// The reference orbit of a run's deep frames: at the centre, to the limit, with the bits
// of the deepest frame of the whole film, so every process of a film makes the same one.
struct ReferencePlan {
  std::string re, im;  // decimal text, im as the orbit reads it (negated as --im is)
  long bits = 0;
  int iterations = 0;
  std::string path;  // read from here when the file exists, else saved here; may be empty
};

// What this process holds now, with what a run adds besides its bands and reference.
size_t ProgramBytes();

class RenderPlan {
 public:
  // Checks options as a whole run in which the program besides its bands and reference
  // takes programBytes; an empty result, or the one line that says what is wrong with
  // the request.
  std::string Make(const RenderOptions& options, size_t programBytes);

  int FirstFrame() const { return first_; }
  int LastFrame() const { return last_; }
  // Rows of every picture of the run, for the progress line.
  long long TotalRows() const;
  // Frame index, for FirstFrame() <= index <= LastFrame() (0 for a single picture). A
  // film may have billions of frames, so each is derived when asked for.
  FramePlan Frame(int index) const;

  bool NeedsReference() const { return needsReference_; }
  const ReferencePlan& Reference() const { return reference_; }

 private:
  FrameSpec SpecOf(int index) const;
  std::string MakeColors(const RenderOptions& options);
  size_t WorkBytesPerRow(const FrameSpec& spec) const;
  // A row of the frame's bands with its RGB bytes.
  size_t RowBytes(const FrameSpec& spec) const;
  // The files the run writes, for the check that no two are the same.
  std::vector<NamedOutput> Outputs() const;

  RenderOptions options_;
  std::shared_ptr<const ContinuousColors> colors_;  // null: the explorer's scheme
  bool film_ = false;
  int first_ = 0;
  int last_ = 0;
  FramePattern pattern_;
  FramePattern countsPattern_;
  size_t bandBudget_ = 0;  // bytes for the bands, after the reference orbit's
  bool needsReference_ = false;
  ReferencePlan reference_;
};
