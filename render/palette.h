#pragma once
// The cycling table of colour functions that every engine owns.

#include "render/colors.h"

constexpr int kPaletteSize = 5;

// The schemes' names, entry for entry with the table NewPalette builds.
extern const char* const kSchemeNames[kPaletteSize];
// The palette index of the scheme with this name, or -1 when no scheme has it.
int SchemeIndex(const char* name);

// A newly allocated table of the five colour functions in cycling order; the caller owns it.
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
