#pragma once
// Where the colour functions put their four values: one integer per value with a
// three-bit field per sextant (sextant 0 lowest). Sextant 6 reads bits 18-20, which are 0
// everywhere. Each scheme's constants are in its row of render/schemes.h; the
// pixel-by-pixel functions and their vector lanes read them from there.

#include <cstdint>

struct Placement {
  uint32_t p;
  uint32_t q;
  uint32_t t;
  uint32_t v;
};

constexpr uint32_t kBitsPerField = 3;
constexpr uint32_t kShiftWidth = 32;  // bits of the packed constants
// A bit-placing scheme reads its shift in bits from its constants, masked with this.
constexpr uint32_t kBitShiftMask = 10;
