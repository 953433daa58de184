#include "render/palette.h"

#include <cstring>

const char* const kSchemeNames[kPaletteSize] = {"rainbow_sherbet", "circus", "blue_ice", "yellow_custard",
                                                "hsv"};

int SchemeIndex(const char* name) {
  for (int i = 0; i < kPaletteSize; ++i) {
    if (std::strcmp(name, kSchemeNames[i]) == 0) return i;
  }
  return -1;
}

ColorFunc* NewPalette() {
  return new ColorFunc[kPaletteSize]{rainbow_sherbet, circus, blue_ice, yellow_custard, realHSVtoRGB};
}
