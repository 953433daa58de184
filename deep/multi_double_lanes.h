#pragma once
// Double-double and quad-double pixels in vector lanes, compiled for every x86-64 vector
// unit and dispatched at run time: each lane runs its own pixel with its own m, Z(m)'s
// parts are gathered (on 512-bit units, a double-double's are loaded as one row a lane and
// transposed), and a lane whose next pass is more than a plain step (an escape, the
// limit, a rebase, a delta too small for the squared compare, a part too large for QD's
// plain split) is handed to the scalar loop of deep/multi_double_pixel.h for that pass.
// Every lane does QD's operations in their order, its renormalisation's branches as
// selects, so the results are the scalar loop's to the bit on every unit. On units with an
// FMA, a step whose products all lie well inside double's range takes their errors from it,
// which there are exactly what Dekker's split gives; a double-double step whose Z leads z
// takes the errors of Z + z and 2Z + z from quick two-sums, which there are the two-sums'.

#include <cstddef>
#include <cstdint>

#include "deep/multi_double_pixel.h"

template <typename T>
struct MultiDoubleBatch {
  const double* parts;  // Z(m)'s real parts, then its imaginary ones, for each m
  const T* orbit;       // the same values, interleaved, for the scalar passes
  int last;
  long long limit;
  double unit;
  const T* cr;  // each pixel's offset
  const T* ci;
  int count;
  multi_pixel::MultiResult<T>* results;  // results[k] for pixel k
};

void PerturbMultiDoubleLanes(const MultiDoubleBatch<dd_real>& batch);
void PerturbMultiDoubleLanes(const MultiDoubleBatch<qd_real>& batch);

// The name of the vector unit the lanes run on.
const char* MultiDoubleLaneTargetName();

// The lanes' renormalisation of count sets of five parts (in, five a set) into four (out),
// for tests against QD's: found case by case, or with the plain case assumed and the sets
// off it marked in offPlain (where a quad-double step is done again).
void RenormaliseInLanes(const double* in, double* out, uint8_t* offPlain, size_t count, bool assumePlain);
