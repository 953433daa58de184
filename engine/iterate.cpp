// Step and Jump: the parallel advance of every pixel's orbit.
//
// Jump works on a row in chunks of a few neighbouring pixels at once. Each pixel's
// arithmetic is exactly the scalar sequence (plain IEEE operations per lane, no
// contraction, no reassociation), so the chunks only let the compiler fill SIMD lanes
// and overlap independent dependency chains; the results are those of a pixel-by-pixel
// run to the bit.

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>

#include "engine/mandel_model.h"
#include "engine/orbit.h"
#include "engine/row_blocks.h"

namespace {

// Iterations per untested run below the probe's bound.
constexpr int kBlockLength = 16;
// How far the probe looks for the first visible escape.
constexpr int kProbeLimit = 10000;
// Tested steps taken by a chunk between checks that any of its pixels is still going;
// a finished pixel is frozen, so extra steps change nothing.
constexpr int kTestedBurst = 8;

// Neighbouring pixels handled together: enough to fill the SSE registers twice over.
template <typename T>
constexpr int kChunkLanes = std::is_same<T, long double>::value ? 4 : 8;
// The x87 unit has no lanes: lock-stepping long double pixels through the tested phase
// would cost the slowest pixel's count for each of them, so those go one by one.
template <typename T>
constexpr bool kLockstepTested = !std::is_same<T, long double>::value;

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
  while (true) {
    if (k >= target) break;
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

// Jumps the pixels [first, first + count) of one row; count <= kChunkLanes<T>.
template <typename T>
void JumpChunk(const JumpShared<T>& shared, int row, int first, int count) {
  constexpr int L = kChunkLanes<T>;
  MandelModel<T>& engine = *shared.engine;
  const int base = row * engine.width + first;
  const T ci = engine.cIm[row];
  const T bailout = engine.bailout;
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
      if (std::isnan(wi[l] * wi[l] + wr[l] * wr[l])) {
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

  const int target = shared.target;
  if constexpr (kLockstepTested<T>) {
    bool going[L];
    bool any = false;
    for (int l = 0; l < L; ++l) {
      going[l] = live[l];
      any = any || going[l];
    }
    while (any) {
      for (int step = 0; step < kTestedBurst; ++step) {
        for (int l = 0; l < L; ++l) {
          const bool reached = k[l] >= target;
          const bool outside = IsOutside(zr[l], zi[l], bailout);
          T nr = zr[l];
          T ni = zi[l];
          IterateOrbit(nr, ni, cr[l], ci);
          const bool advance = going[l] && !reached && !outside;
          if (going[l] && !reached && outside) live[l] = false;
          zr[l] = advance ? nr : zr[l];
          zi[l] = advance ? ni : zi[l];
          k[l] += advance ? 1 : 0;
          going[l] = advance;
        }
      }
      any = false;
      for (int l = 0; l < L; ++l) any = any || going[l];
    }
    for (int l = 0; l < count; ++l) {
      if (engine.alive[base + l] == 0) continue;
      if (!live[l]) engine.alive[base + l] = 0;
      engine.iterCount[base + l] = k[l];
      engine.zIm[base + l] = zi[l];
      engine.zRe[base + l] = zr[l];
    }
  } else {
    for (int l = 0; l < count; ++l) {
      if (live[l]) FinishPixel(engine, base + l, zr[l], zi[l], k[l], cr[l], ci, target);
    }
  }
}

template <typename T>
void JumpRows(const JumpShared<T>& shared, RowRange rows) {
  constexpr int L = kChunkLanes<T>;
  const int width = shared.engine->width;
  for (int row = rows.begin; row < rows.end; ++row) {
    for (int first = 0; first < width; first += L) {
      JumpChunk(shared, row, first, std::min(L, width - first));
    }
  }
}

template <typename T>
void StepRows(MandelModel<T>& engine, RowRange rows) {
  const int width = engine.width;
  const int curIter = engine.curIter;
  const T bailout = engine.bailout;
  for (int row = rows.begin; row < rows.end; ++row) {
    const T ci = engine.cIm[row];
    for (int column = 0; column < width; ++column) {
      const int index = row * width + column;
      if (engine.alive[index] == 0) continue;
      if (engine.iterCount[index] > curIter) continue;
      T zr = engine.zRe[index];
      T zi = engine.zIm[index];
      if (IsOutside(zr, zi, bailout)) {
        engine.alive[index] = 0;
        continue;
      }
      // A count at the top of the int range cannot record one more iteration.
      if (engine.iterCount[index] == INT_MAX) continue;
      IterateOrbit(zr, zi, engine.cRe[column], ci);
      engine.zIm[index] = zi;
      engine.zRe[index] = zr;
      engine.iterCount[index] += 1;
    }
  }
}

}  // namespace

template <typename T>
void MandelModel<T>::Step() {
#pragma omp parallel
  StepRows(*this, ThreadRows(height, omp_get_num_threads(), omp_get_thread_num()));

  if (targetIter <= curIter) targetIter = 0;
  // Saturates rather than overflowing the int; no key can step that far.
  if (curIter < INT_MAX) ++curIter;
}

template <typename T>
void MandelModel<T>::Jump(int n) {
  const JumpShared<T> shared{this, n, std::min(GetVisIter(kProbeLimit), n)};
#pragma omp parallel
  JumpRows(shared, ThreadRows(height, omp_get_num_threads(), omp_get_thread_num()));

  curIter = n;
}

template void MandelModel<float>::Step();
template void MandelModel<double>::Step();
template void MandelModel<long double>::Step();
template void MandelModel<float>::Jump(int);
template void MandelModel<double>::Jump(int);
template void MandelModel<long double>::Jump(int);
