#pragma once
// The colour schemes, one row each: the name the command lines use, the colour function,
// where it places its four values, and how its vector lanes place them. The palette, the
// colour functions and the painting lanes all read this table, so a new scheme is a new
// row (and the one-line colour function that names it).

#include <cstddef>

#include "render/colors.h"
#include "render/placement.h"

// How a scheme places its values: the low byte of each in the byte its constant names,
// or (blue_ice) each value whole, shifted by the bits its constant names.
enum class LanePainter { kBytes, kBits };

struct ColorScheme {
  const char* name;
  ColorFunc function;
  Placement placement;
  LanePainter painter;
};

// In the palette's cycling order.
inline constexpr ColorScheme kSchemes[] = {
    {"rainbow_sherbet", rainbow_sherbet, {38016, 17172, 139553, 65610}, LanePainter::kBytes},
    {"circus", circus, {38016, 136265, 139553, 65610}, LanePainter::kBytes},
    // blue_ice reads its shifts in bits from rainbow_sherbet's constants.
    {"blue_ice", blue_ice, {38016, 17172, 139553, 65610}, LanePainter::kBits},
    {"yellow_custard", yellow_custard, {38016, 4689, 41033, 65610}, LanePainter::kBytes},
    {"hsv", realHSVtoRGB, {38016, 13011, 108057, 65610}, LanePainter::kBytes},
};

constexpr int kPaletteSize = static_cast<int>(sizeof kSchemes / sizeof kSchemes[0]);

// The row of the scheme with this name, or -1 when no scheme has it.
constexpr int SchemeNamed(const char* name) {
  for (int i = 0; i < kPaletteSize; ++i) {
    const char* a = kSchemes[i].name;
    const char* b = name;
    while (*a != '\0' && *a == *b) ++a, ++b;
    if (*a == *b) return i;
  }
  return -1;
}

// The scheme of this colour function, or null for a function that is in no row.
inline const ColorScheme* SchemeOf(ColorFunc function) {
  for (const ColorScheme& scheme : kSchemes) {
    if (scheme.function == function) return &scheme;
  }
  return nullptr;
}
