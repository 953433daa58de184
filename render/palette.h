#pragma once
// The cycling table of colour functions that every engine owns.

#include "render/colors.h"
#include "render/schemes.h"

// A newly allocated table of the schemes' colour functions in cycling order; the caller
// owns it.
ColorFunc* NewPalette();

// Selects palette entry n mod colorCount; a negative n counts back from the end.
template <typename Engine>
void SetColors(Engine& engine, int n) {
  int index = n % engine.colorCount;
  if (index < 0) index += engine.colorCount;
  engine.colorIndex = index;
  engine.colorFunc = engine.palette[index];
}

// Selects the next palette entry, wrapping to the first.
template <typename Engine>
void ChangeColors(Engine& engine) {
  SetColors(engine, engine.colorIndex + 1);
}
