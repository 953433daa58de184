#pragma once
// The start-up settings, read from the command line and owned by the entry point.

#include <cstdint>
#include <string>

struct Settings {
  float frameRate = 30;
  int width = 640;
  int height = 480;
  uint32_t videoFlags = 0;
  bool showTiming = false;
  bool runScript = false;
  bool smooth = false;  // -g: start in the smooth colouring
  int iterLimit = 256;
  long double scale = 1;
  long double centerRe = -0.5L;
  long double centerIm = 0;
  // -r, -i and -z as typed (-i not negated), for a view that needs the deep engine: its
  // centre is then this text to every digit.
  std::string centerReText = "-0.5";
  std::string centerImText = "0";
  std::string scaleText = "1";
};
