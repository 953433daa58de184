#pragma once
// Perturbed double pixels with their derivatives in vector lanes, compiled for every x86-64
// vector unit and dispatched at run time. Each lane runs its own pixel with its own m;
// Z(m) is gathered. A lane whose next pass needs more than a plain step (an escape, the
// limit, a rebase, a skip, or a delta too small for the squared compare) is handed to the
// scalar loop for that pass; a lane whose pixel is done takes the row's next pixel. Every
// lane does the scalar loop's IEEE operations in its order, so the results are
// PerturbPixelAt's to the bit on every unit.

#include <cstdint>

#include "deep/perturb.h"
#include "deep/skip_table.h"

// One row's pixels [0, width): outputs indexed from the row's first pixel.
struct DeepLaneRow {
  const double* orbit;  // Z, interleaved
  int length;
  long bits;  // the reference's
  const SkipTable<double>* skips;  // may be null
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
};

void PerturbRowLanes(const DeepLaneRow& row);

// The name of the vector unit the lanes run on.
const char* DeepLaneTargetName();
