#include "render/palette.h"

ColorFunc* NewPalette() {
  return new ColorFunc[kPaletteSize]{rainbow_sherbet, circus, blue_ice, yellow_custard, realHSVtoRGB};
}
