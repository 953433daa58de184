#pragma once
// Perturbed double pixels with their derivatives in vector lanes, compiled for every x86-64
// vector unit and dispatched at run time. Each lane runs its own pixel with its own m;
// Z(m) is loaded a pass ahead, at m + 1, where a lane that neither rebases nor skips
// goes next. Each pass is a rebase where one is due, then a plain step or the
// longest valid skip, in the lanes; a lane whose next pass needs more (an escape, the
// limit, or a delta too small for the squared compare) is handed to the scalar loop for
// that pass; a lane whose pixel is done takes the row's next pixel. Every lane does the
// scalar loop's IEEE operations in its order, so the results are PerturbPixelAt's to the
// bit on every unit.

#include <cstdint>
#include <vector>

#include "deep/perturb.h"
#include "deep/skip_table.h"

// A skip table's entries as the lanes gather them: those that start at each m side by
// side, by level, so that one lane's search over the levels stays within a cache line or
// two; each field in one array.
struct DeepLaneSkips {
  // table is that of an orbit of orbitLength values.
  DeepLaneSkips(const SkipTable<double>& table, int orbitLength);
  static constexpr int kLevelBits = 6;  // levels that start at m: first[m] & 63
  // For each m of the orbit: the index of its level 1 entry << kLevelBits | its number of
  // levels; level j's entry then lies at (first[m] >> kLevelBits) + j - 1.
  std::vector<int64_t> first;
  std::vector<double> radius, ar, ai, br, bi, maxA, maxB;
  // For each m: its level 1 entry's radius, 0 where no level starts at m (no skip from m
  // has a larger one).
  std::vector<double> radiusFrom;
  double largestRadius = 0;  // of radiusFrom

  size_t Bytes() const {
    return first.size() * (sizeof(int64_t) + sizeof(double)) + radius.size() * 7 * sizeof(double);
  }
};

// One row's pixels [0, width): outputs indexed from the row's first pixel.
struct DeepLaneRow {
  const double* orbit;  // Z, interleaved
  int length;
  long bits;  // the reference's
  const SkipTable<double>* skips;  // may be null
  const DeepLaneSkips* laneSkips;  // the same table as the lanes read it; null with skips
  const double* cRe;    // each column's offset, rounded to double
  long double ciExact;  // the row's offset, exact
  const long double* cReExact;
  double ci;
  int width;
  long long limit;
  double unit;
  int32_t* counts;
  double* zRe;
  double* zIm;
  double* dRe;
  double* dIm;
  uint8_t* certain;
  double* largest = nullptr;  // when not null, each pixel's largest |D'|^2 (PixelResult::maxSquared)
};

void PerturbRowLanes(const DeepLaneRow& row);

// The name of the vector unit the lanes run on.
const char* DeepLaneTargetName();
