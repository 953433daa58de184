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

#include "engine/lanes.h"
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

// Neighbouring pixels handled together. float and double go through GCC's generic
// 16-byte vectors (SSE2 lanes on the baseline x86-64 target), several vectors at once so
// that independent dependency chains hide the latency of each step. The x87 unit has no
// lanes and only eight registers, so long double interleaves two pixels.
constexpr int kVectorsPerChunk = 4;
template <typename T>
constexpr int kChunkLanes = kVectorLanes<T> ? kVectorsPerChunk * kLanesPerVector<T> : 2;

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

// Jumps the pixels [first, first + count) of one row, count <= kChunkLanes<T>, in plain
// per-lane arrays. The tested phase goes pixel by pixel: the x87 code keeps one orbit in
// registers, where interleaving lanes would spill them.
template <typename T>
void JumpChunkScalar(const JumpShared<T>& shared, int row, int first, int count) {
  constexpr int L = kChunkLanes<T>;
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

// The same jump for float and double, one generic vector lane per pixel. Lanes run in
// lock step; a lane that is done is frozen by a select, so the extra steps change nothing.
// Comparisons give lanes of -1 (true) or 0 of the element's width, which also hold counts.
template <typename T>
void JumpChunkVector(const JumpShared<T>& shared, int row, int first, int count) {
  constexpr int W = kLanesPerVector<T>;
  constexpr int G = kVectorsPerChunk;
  using V = typename LaneVector<T>::type;
  using M = decltype(V{} > V{});
  using I = std::remove_reference_t<decltype(M{}[0])>;
  MandelModel<T>& engine = *shared.engine;
  const int base = row * engine.width + first;
  const V ci = Broadcast<V>(engine.cIm[row]);
  const V bailout = Broadcast<V>(engine.bailout);
  const long long blockEnd = static_cast<long long>(shared.bound) - kBlockLength;

  V zr[G] = {}, zi[G] = {}, cr[G] = {};
  M k[G] = {}, live[G] = {}, runs[G] = {};
  int maxRuns = 0;
  for (int l = 0; l < count; ++l) {
    const int g = l / W, w = l % W;
    zr[g][w] = engine.zRe[base + l];
    zi[g][w] = engine.zIm[base + l];
    cr[g][w] = engine.cRe[first + l];
    k[g][w] = engine.iterCount[base + l];
    live[g][w] = engine.alive[base + l] != 0 ? -1 : 0;
    const long long distance = blockEnd - engine.iterCount[base + l];
    const int laneRuns = live[g][w] && distance > 0
                             ? static_cast<int>((distance + kBlockLength - 1) / kBlockLength)
                             : 0;
    runs[g][w] = laneRuns;
    maxRuns = std::max(maxRuns, laneRuns);
  }

  for (int run = 0; run < maxRuns; ++run) {
    V wr[G], wi[G];
    for (int g = 0; g < G; ++g) {
      wr[g] = zr[g];
      wi[g] = zi[g];
    }
    for (int i = 0; i < kBlockLength; ++i) {
      for (int g = 0; g < G; ++g) IterateOrbit(wr[g], wi[g], cr[g], ci);
    }
    M kept[G];
    for (int g = 0; g < G; ++g) {
      const V modulus = SquaredModulus(wr[g], wi[g]);
      const M active = runs[g] > static_cast<I>(run);
      // A run that overflowed to NaN is dropped; tested iterations will find the escape.
      kept[g] = active & (modulus == modulus);
      runs[g] = (active & ~kept[g]) ? M{} + static_cast<I>(run) : runs[g];
      zr[g] = kept[g] ? wr[g] : zr[g];
      zi[g] = kept[g] ? wi[g] : zi[g];
      k[g] += kept[g] & static_cast<I>(kBlockLength);
    }
    for (int l = 0; l < count; ++l) {
      const int g = l / W, w = l % W;
      if (!kept[g][w]) continue;
      engine.zRe[base + l] = zr[g][w];
      engine.zIm[base + l] = zi[g][w];
      engine.iterCount[base + l] = static_cast<int32_t>(k[g][w]);
    }
  }

  M going[G], escaped[G] = {};
  for (int g = 0; g < G; ++g) going[g] = live[g];
  while (true) {
    // Lanes at the target stop here; no lane can reach it inside the next burst, so the
    // burst needs no count comparison (costly on 64-bit lanes).
    long long burst = kTestedBurst;
    for (int g = 0; g < G; ++g) {
      for (int w = 0; w < W; ++w) {
        if (!going[g][w]) continue;
        const long long remaining = static_cast<long long>(shared.target) - k[g][w];
        if (remaining <= 0) {
          going[g][w] = 0;
        } else {
          burst = std::min(burst, remaining);
        }
      }
    }
    bool any = false;
    for (int g = 0; g < G; ++g) {
      for (int w = 0; w < W; ++w) any = any || going[g][w] != 0;
    }
    if (!any) break;
    for (long long step = 0; step < burst; ++step) {
      for (int g = 0; g < G; ++g) {
        const M outside = SquaredModulus(zr[g], zi[g]) > bailout;
        escaped[g] |= going[g] & outside;
        const M advance = going[g] & ~outside;
        V nr = zr[g], ni = zi[g];
        IterateOrbit(nr, ni, cr[g], ci);
        zr[g] = advance ? nr : zr[g];
        zi[g] = advance ? ni : zi[g];
        k[g] -= advance;
        going[g] = advance;
      }
    }
  }
  for (int l = 0; l < count; ++l) {
    const int g = l / W, w = l % W;
    if (!live[g][w]) continue;
    if (escaped[g][w]) engine.alive[base + l] = 0;
    engine.iterCount[base + l] = static_cast<int32_t>(k[g][w]);
    engine.zIm[base + l] = zi[g][w];
    engine.zRe[base + l] = zr[g][w];
  }
}

template <typename T>
void JumpRows(const JumpShared<T>& shared, const ThreadRows& rows) {
  constexpr int L = kChunkLanes<T>;
  const int width = shared.engine->width;
  rows.ForEach([&](int row) {
    for (int first = 0; first < width; first += L) {
      if constexpr (kVectorLanes<T>) {
        JumpChunkVector(shared, row, first, std::min(L, width - first));
      } else {
        JumpChunkScalar(shared, row, first, std::min(L, width - first));
      }
    }
  });
}

template <typename T>
void StepRows(MandelModel<T>& engine, const ThreadRows& rows) {
  const int width = engine.width;
  const int curIter = engine.curIter;
  const T bailout = engine.bailout;
  rows.ForEach([&](int row) {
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
  });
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
