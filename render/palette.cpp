/*
 * Copies the schemes' functions, in row order, into an array for delete[].
 */
#include "render/palette.h"

ColorFunc* NewPalette() {
  ColorFunc* const palette = new ColorFunc[kPaletteSize];
  for (int i = 0; i < kPaletteSize; ++i) palette[i] = kSchemes[i].function;
  return palette;
}
