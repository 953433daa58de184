#pragma once
// The renderer's command line, read with CLI11, and the checks that refuse a bad request
// before any work is done.

#include <optional>
#include <string>

#include "model/precision.h"

struct RenderOptions {
  // The centre and scale as typed: long double is read from them here, and a wider
  // arithmetic can read the same text again.
  std::string reText = "-0.5";
  std::string imText;  // empty: on the real axis (+0), where the explorer starts
  std::string scaleText = "1";
  long double centerRe = -0.5L;
  long double centerIm = 0;  // minus the value of --im, as the explorer's -i
  long double scale = 1;
  int width = 1920;
  int height = 1080;
  int iterations = 1000;
  int colorIndex = 0;
  // The continuous colourings: smooth (--colors smooth) and distance shading, with their
  // gradient, either a built-in name or a palette file.
  bool smooth = false;
  bool distance = false;
  std::string paletteName = "ocean";
  std::string paletteFile;
  double paletteScale = 0;  // 0: 1 per unit of ln(1 + nu), or 1/32 per unit of nu when linear
  double paletteOffset = 0;
  bool paletteLinear = false;
  std::string insideText = "000000";
  int supersample = 1;  // K x K samples per pixel
  // --precision: one arithmetic for every frame, or, when empty, the one the rule picks
  // for each frame.
  std::optional<Precision> precision;
  PrecisionRule precisionRule = PrecisionRule::kFastest;
  std::string output;
  std::string countsPath;     // escape counts as well, when not empty
  std::string referencePath;  // the deep frames' reference orbit is kept here
  int memoryMiB = 256;
  bool quiet = false;
  // A zoom film when frames > 0: frames from scale to zoomTo, of which firstFrame to
  // lastFrame are rendered here.
  std::string zoomToText;
  long double zoomTo = 0;
  int frames = 0;
  int firstFrame = 0;
  int lastFrame = -1;
};

enum class ParseOutcome { kRender, kExit };

// Reads the command line into options. kExit means stop with status: after --help
// (status 0, or 4 when the help could not be written) or after one line on standard
// error naming what is wrong (status 1).
ParseOutcome ParseRenderOptions(int argc, char** argv, RenderOptions& options, int& status);

// Reads decimal text as long double: true only for a whole, finite number.
bool ReadNumber(const std::string& text, long double& value);
