#pragma once
// The entry points of the float and double kernels of Jump (engine/jump.cpp), Step
// (engine/step.cpp) and the probe (engine/probe.cpp), compiled once for every vector unit
// an x86-64 processor may have (AVX-512, AVX2, SSE4, SSSE3 and a plain fallback) and run on
// the widest one this processor has, picked at the first call. Every lane does the plain
// IEEE operations of the scalar code (no FMA, no reassociation), so each result is that of
// a pixel-by-pixel run to the bit, whichever unit runs it.

#include <cstdint>
#include <type_traits>

#include "engine/mandel_model.h"
#include "engine/orbit.h"

// float and double have vector kernels; long double runs on the x87 unit.
template <typename T>
inline constexpr bool kVectorLanes = !std::is_same<T, long double>::value;

// Steps of a probe group between looks at the lowest escape so far. A burst never carries a
// lane past it: it is no longer than the shortest distance of a running lane to it.
inline constexpr int kProbeBurst = 32;

// One row of the engine: its per-pixel arrays from the row's first pixel on.
template <typename T>
struct LaneRow {
  T* zRe;
  T* zIm;
  int32_t* iterCount;
  uint8_t* alive;
  const T* cRe;  // the engine's cRe: column k's value is cRe[k]
  T ci;          // the row's cIm
  T bailout;
  int width;
};

// Row row of an engine.
template <typename T>
LaneRow<T> RowOf(MandelModel<T>& engine, int row) {
  const int base = row * engine.width;
  return LaneRow<T>{engine.zRe + base,   engine.zIm + base, engine.iterCount + base,
                    engine.alive + base, engine.cRe,        engine.cIm[row],
                    engine.bailout,      engine.width};
}

// Jump's body for one row: untested runs of kBlockLength iterations while a pixel's count
// stays below bound - kBlockLength, then tested iterations until it escapes or reaches
// target. A run that overflows to NaN is dropped, so tested iterations find the escape.
void JumpRowLanes(const LaneRow<float>& row, int target, int bound);
void JumpRowLanes(const LaneRow<double>& row, int target, int bound);

// Step's body for one row: one tested iteration for every alive pixel whose count is not
// above curIter (a count of INT_MAX cannot record one more).
void StepRowLanes(const LaneRow<float>& row, int curIter);
void StepRowLanes(const LaneRow<double>& row, int curIter);

// The probe's sampled pixels, gathered into plain arrays of count entries.
template <typename T>
struct ProbeLanes {
  const T* zRe;
  const T* zIm;
  const T* cRe;
  const T* cIm;
  const int32_t* iterCount;
  int count;
  T bailout;
};

// The lowest count below best at which any of the pixels fails the escape test (their
// copies iterated from their own counts), or best when none does.
int ProbeBestLanes(const ProbeLanes<float>& pixels, int best);
int ProbeBestLanes(const ProbeLanes<double>& pixels, int best);

// The lowest count of the pixels whose alive byte is 0, or INT32_MAX when there is none.
int32_t LowestEscapedCount(const uint8_t* alive, const int32_t* counts, int count);

// The name of the vector unit the kernels run on, e.g. "AVX3" (AVX-512) or "AVX2".
const char* LaneTargetName();
