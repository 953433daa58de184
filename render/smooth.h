#pragma once
// The continuous colourings' values, read from an escaped orbit: the smooth escape value
// nu, and the distance estimate from the orbit's derivative dz/dc. Both continue the
// orbit past the first count found outside to a large radius, in long double, where one
// more step changes nu by next to nothing, so nu runs on continuously across the counts.

#include <cstdint>

// The orbit is continued until |z| exceeds this.
constexpr long double kSmoothRadius = 1e10L;

struct EscapeValues {
  double nu;        // n + 1 - log2(log|z_n| / log R), n the first count beyond R; NaN when unknown
  double distance;  // |z| log|z| / |dz/dc| at that count, in the plane's units; NaN when unknown
};

// From z at count (the first found outside) and the pixel's c: nu, and with a derivative
// (dzRe, dzIm) at the same count also the distance estimate. A non-finite orbit gives NaN.
EscapeValues ContinueEscape(int32_t count, long double zr, long double zi, long double cr, long double ci);
EscapeValues ContinueEscape(int32_t count, long double zr, long double zi, long double cr, long double ci,
                            long double dzr, long double dzi);

// How dark distance shading makes a pixel whose estimate is this many pixel widths from
// the set: 0 (black) on the boundary, 1 (no shading) from one pixel away.
double DistanceShade(double pixels);
