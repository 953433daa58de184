#pragma once
// The last resort for a pixel whose perturbed count is not certain: its orbit iterated
// directly in MPFR, c = centre + offset, at bits chosen from its own sensitivity, and
// again with more until the count is certain.

#include <cstdint>
#include <string>

struct DirectPixel {
  int32_t count = -1;    // first escape count below the limit, or -1
  long double zr = 0, zi = 0;  // the value at that count (at the limit when it did not escape)
  long double dr = 0, di = 0;  // dW/dc there, in the caller's unit (D x unit)
  long bits = 0;         // the precision of the iteration that was kept
};

// The centre as decimal text (IsDecimal holds), the pixel's offset from it (exact), at
// least minBits (which must hold the centre to below the pixel spacing), a first guess
// of log2 max|dW/dc| (or -infinity), the derivative's unit and the limit. The result's
// bits cover log2 max|dW/dc| + kSensitivityGuardBits, measured by the iteration kept.
DirectPixel IterateDirect(const std::string& centerRe, const std::string& centerIm, long double offsetRe,
                          long double offsetIm, long minBits, double log2Guess, long double unit,
                          int iterations);
