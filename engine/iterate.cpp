// Step and Jump: the parallel advance of every pixel's orbit.
//
// float and double rows run in the vector kernels (engine/lane_kernels.h). long double has
// only the x87 unit: Jump interleaves two pixels' dependency chains there. Each pixel's
// arithmetic is exactly the scalar sequence, so the results are those of a pixel-by-pixel
// run to the bit.

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/lane_kernels.h"
#include "engine/mandel_model.h"
#include "engine/orbit.h"
#include "engine/row_blocks.h"
#include "engine/team.h"

namespace {

// long double pixels interleaved in Jump: the x87 stack has eight registers, and three or
// more orbits spill them.
constexpr int kChunkLanes = 2;

template <typename T>
constexpr bool kVectorLanes = !std::is_same<T, long double>::value;

template <typename T>
struct JumpShared {
  MandelModel<T>* engine;
  int target;
  int bound;
};

// Tested iterations of one pixel from count k until it escapes or reaches target; the
// pixel's state is stored only once it is finished.
template <typename T>
void FinishPixel(MandelModel<T>& engine, int index, T zr, T zi, int k, T cr, T ci,
                 int target) {
  const T bailout = engine.bailout;
  while (k < target) {
    if (IsOutside(zr, zi, bailout)) {
      engine.alive[index] = 0;
      break;
    }
    IterateOrbit(zr, zi, cr, ci);
    ++k;
  }
  engine.iterCount[index] = k;
  engine.zIm[index] = zi;
  engine.zRe[index] = zr;
}

// Jumps the pixels [first, first + count) of one row, count <= kChunkLanes, in plain
// per-lane arrays. The tested phase goes pixel by pixel: the x87 code keeps one orbit in
// registers, where interleaving lanes would spill them.
template <typename T>
void JumpChunkScalar(const JumpShared<T>& shared, int row, int first, int count) {
  constexpr int L = kChunkLanes;
  MandelModel<T>& engine = *shared.engine;
  const int base = row * engine.width + first;
  const T ci = engine.cIm[row];
  // Blocks stop once a pixel's count reaches bound - 16, so no run passes the target.
  const long long blockEnd = static_cast<long long>(shared.bound) - kBlockLength;

  T zr[L], zi[L], cr[L];
  int k[L];
  int runs[L];  // untested runs still to do
  bool live[L];
  int maxRuns = 0;
  for (int l = 0; l < L; ++l) {
    const bool inside = l < count;
    zr[l] = inside ? engine.zRe[base + l] : T(0);
    zi[l] = inside ? engine.zIm[base + l] : T(0);
    cr[l] = inside ? engine.cRe[first + l] : T(0);
    k[l] = inside ? engine.iterCount[base + l] : 0;
    live[l] = inside && engine.alive[base + l] != 0;
    const long long distance = blockEnd - k[l];
    runs[l] = live[l] && distance > 0
                  ? static_cast<int>((distance + kBlockLength - 1) / kBlockLength)
                  : 0;
    maxRuns = std::max(maxRuns, runs[l]);
  }

  for (int run = 0; run < maxRuns; ++run) {
    T wr[L], wi[L];
    for (int l = 0; l < L; ++l) {
      wr[l] = zr[l];
      wi[l] = zi[l];
    }
    for (int i = 0; i < kBlockLength; ++i) {
      for (int l = 0; l < L; ++l) IterateOrbit(wr[l], wi[l], cr[l], ci);
    }
    for (int l = 0; l < L; ++l) {
      if (run >= runs[l]) continue;
      // A pixel that overflowed to NaN inside the run could never be seen outside
      // again: drop the run and let tested iterations find its escape.
      if (std::isnan(SquaredModulus(wr[l], wi[l]))) {
        runs[l] = run;
        continue;
      }
      zr[l] = wr[l];
      zi[l] = wi[l];
      k[l] += kBlockLength;
      engine.zRe[base + l] = zr[l];
      engine.zIm[base + l] = zi[l];
      engine.iterCount[base + l] = k[l];
    }
  }

  for (int l = 0; l < count; ++l) {
    if (live[l]) FinishPixel(engine, base + l, zr[l], zi[l], k[l], cr[l], ci, shared.target);
  }
}

template <typename T>
LaneRow<T> RowOf(MandelModel<T>& engine, int row) {
  const int base = row * engine.width;
  return LaneRow<T>{engine.zRe + base,      engine.zIm + base, engine.iterCount + base,
                    engine.alive + base,    engine.cRe,        engine.cIm[row],
                    engine.bailout,         engine.width};
}

template <typename T>
void JumpRows(const JumpShared<T>& shared, const ThreadRows& rows) {
  const int width = shared.engine->width;
  rows.ForEach([&](int row) {
    if constexpr (kVectorLanes<T>) {
      JumpRowLanes(RowOf(*shared.engine, row), shared.target, shared.bound);
    } else {
      for (int first = 0; first < width; first += kChunkLanes) {
        JumpChunkScalar(shared, row, first, std::min(kChunkLanes, width - first));
      }
    }
  });
}

template <typename T>
void StepRows(MandelModel<T>& engine, const ThreadRows& rows) {
  if constexpr (kVectorLanes<T>) {
    rows.ForEach([&](int row) { StepRowLanes(RowOf(engine, row), engine.curIter); });
    return;
  }
  // The arrays in locals: stores through them could otherwise alias the engine's fields,
  // which the loop would then reload for every pixel.
  const int width = engine.width;
  const int curIter = engine.curIter;
  const T bailout = engine.bailout;
  const T* const cRe = engine.cRe;
  rows.ForEach([&](int row) {
    const T ci = engine.cIm[row];
    const long long base = static_cast<long long>(row) * width;
    T* const zRe = engine.zRe + base;
    T* const zIm = engine.zIm + base;
    uint8_t* const alive = engine.alive + base;
    int32_t* const counts = engine.iterCount + base;
    for (int column = 0; column < width; ++column) {
      if (alive[column] == 0) {
        // Runs of escaped pixels, most of a view outside the set, go by eight at a time.
        uint64_t next;
        while (column + 9 <= width && (std::memcpy(&next, alive + column + 1, sizeof next), next == 0))
          column += 8;
        continue;
      }
      const int32_t count = counts[column];
      if (count > curIter) continue;
      T zr = zRe[column];
      T zi = zIm[column];
      if (IsOutside(zr, zi, bailout)) {
        alive[column] = 0;
        continue;
      }
      // A count at the top of the int range cannot record one more iteration.
      if (count == INT_MAX) continue;
      IterateOrbit(zr, zi, cRe[column], ci);
      zIm[column] = zi;
      zRe[column] = zr;
      counts[column] = count + 1;
    }
  });
}

}  // namespace

template <typename T>
void MandelModel<T>::Step() {
#pragma omp parallel num_threads(TeamSize())
  StepRows(*this, ThreadRows(height, omp_get_num_threads(), omp_get_thread_num()));

  if (targetIter <= curIter) targetIter = 0;
  // Saturates rather than overflowing the int; no key can step that far.
  if (curIter < INT_MAX) ++curIter;
}

template <typename T>
void MandelModel<T>::Jump(int n) {
  JumpWithProbe(n, GetVisIter(kJumpProbeLimit));
}

template <typename T>
void MandelModel<T>::JumpWithProbe(int n, int probe) {
  const JumpShared<T> shared{this, n, std::min(probe, n)};
#pragma omp parallel num_threads(TeamSize())
  JumpRows(shared, ThreadRows(height, omp_get_num_threads(), omp_get_thread_num()));

  curIter = n;
}

template void MandelModel<float>::Step();
template void MandelModel<double>::Step();
template void MandelModel<long double>::Step();
template void MandelModel<float>::Jump(int);
template void MandelModel<double>::Jump(int);
template void MandelModel<long double>::Jump(int);
template void MandelModel<float>::JumpWithProbe(int, int);
template void MandelModel<double>::JumpWithProbe(int, int);
template void MandelModel<long double>::JumpWithProbe(int, int);
