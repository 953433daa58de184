#pragma once
// Zoom films: the scale of each frame and the file name each frame is written to.

#include <string>

// The scale of frame index (from 0) of frames, from start to end at a constant zoom rate;
// the last frame is end exactly. A pure function of its arguments, so every process that
// renders a frame gives it the same view.
long double FrameScale(long double start, long double end, int frames, int index);

// The names that frames first to last get from a pattern, or one fixed name: prefix, the
// frame number in decimal (padded to width with pad on the left, or with spaces on the
// right when leftAligned), suffix.
struct FrameNames {
  std::string prefix;  // the whole name when not numbered
  bool numbered = false;
  char pad = ' ';
  bool leftAligned = false;
  int width = 0;
  std::string suffix;
  int first = 0;
  int last = 0;
};

// A name that a and b both give (to the same frame or to two), or empty when none.
std::string CommonName(const FrameNames& a, const FrameNames& b);

// A file name pattern with exactly one frame number, written %d (or %i, %u) with an
// optional flag 0 (zero padding) or - (padding on the right) and an optional width, such
// as frame-%05d.png, and no other '%'.
class FramePattern {
 public:
  // False, with error set to one line, when pattern is not such a pattern.
  bool Parse(const std::string& pattern, std::string& error);
  // The name of frame index (index >= 0).
  std::string Name(int index) const;
  // The names of frames first to last.
  FrameNames Names(int first, int last) const;

 private:
  std::string prefix_;
  std::string conversion_;  // rebuilt from the checked flags and width only
  std::string suffix_;
  FrameNames form_;
};
