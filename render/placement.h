#pragma once
// Where the colour functions put their four values: one integer per value with a
// three-bit field per sextant (sextant 0 lowest). Sextant 6 reads bits 18-20, which are 0
// everywhere. Shared by the pixel-by-pixel functions and their vector lanes.

#include <cstdint>

struct Placement {
  uint32_t p;
  uint32_t q;
  uint32_t t;
  uint32_t v;
};

constexpr Placement kRealHSV{38016, 13011, 108057, 65610};
constexpr Placement kRainbowSherbet{38016, 17172, 139553, 65610};
constexpr Placement kYellowCustard{38016, 4689, 41033, 65610};
constexpr Placement kCircus{38016, 136265, 139553, 65610};

constexpr uint32_t kBitsPerField = 3;
constexpr uint32_t kShiftWidth = 32;  // bits of the packed constants
// blue_ice reads its shift in bits straight from the rainbow_sherbet constants, masked
// with this.
constexpr uint32_t kBitShiftMask = 10;
