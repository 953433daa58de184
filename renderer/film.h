#pragma once
// Zoom films: the scale of each frame and the file name each frame is written to.

#include <string>

// The scale of frame index (from 0) of frames, from start to end at a constant zoom rate;
// the last frame is end exactly. A pure function of its arguments, so every process that
// renders a frame gives it the same view.
long double FrameScale(long double start, long double end, int frames, int index);

// A file name pattern with exactly one integer conversion (%d, %i or %u with optional
// flags and width, such as frame-%05d.png) and no other '%'.
class FramePattern {
 public:
  // False, with error set to one line, when pattern is not such a pattern.
  bool Parse(const std::string& pattern, std::string& error);
  // The name of frame index.
  std::string Name(int index) const;

 private:
  std::string prefix_;
  std::string conversion_;  // rebuilt from the checked flags and width only
  std::string suffix_;
};
