// The visible-iteration probe: the lowest escape count known on the view or found on a
// sparse sample of its border, which bounds Jump's untested blocks.
//
// Each probed pixel has its own first failing count, and the result is the lowest of them
// (capped by the known escapes and the limit), so the order in which pixels run does not
// matter. The sampled pixels therefore run in lock-step groups on the caller's thread:
// float and double in the vector kernels (engine/lane_kernels.h), long double two pixels
// interleaved. Every lane does exactly the scalar arithmetic, so the result is that of a
// pixel-by-pixel run.

#include <algorithm>
#include <type_traits>
#include <vector>

#include "engine/lane_kernels.h"
#include "engine/mandel_model.h"
#include "engine/orbit.h"

namespace {

// Every eighth row and column of the border is sampled, plus the last one.
constexpr int kProbeStride = 8;
// The x87 unit has no lanes and only eight registers: two orbits fit.
constexpr int kLongDoubleLanes = 2;

struct ProbePixel {
  int index;
  int row;
  int column;
};

// The next sampled row or column after index in a line of size, or size when done.
int NextSample(int index, int size) {
  if (index >= size - 1) return size;
  return index + kProbeStride < size ? index + kProbeStride : size - 1;
}

// The sampled border pixels in visiting order. Those whose count is already at or beyond
// best are left out: they would not iterate, and the groups stay full.
template <typename T>
std::vector<ProbePixel> SampledBorder(const MandelModel<T>& engine, int best) {
  std::vector<ProbePixel> pixels;
  auto add = [&](int row, int column) {
    const int index = row * engine.width + column;
    if (engine.iterCount[index] < best) pixels.push_back({index, row, column});
  };
  for (int row = 0; row < engine.height; row = NextSample(row, engine.height)) {
    if (row == 0 || row == engine.height - 1) {
      for (int column = 0; column < engine.width; column = NextSample(column, engine.width))
        add(row, column);
    } else {
      add(row, 0);
      if (engine.width > 1) add(row, engine.width - 1);
    }
  }
  return pixels;
}

// The longest burst that keeps every running lane at or below best; lanes that have
// reached best stop. 0 when no lane runs. Counts may be anything an int holds.
int NextBurst(const int* count, bool* running, int lanes, int best) {
  long long burst = kProbeBurst;
  bool any = false;
  for (int l = 0; l < lanes; ++l) {
    if (!running[l]) continue;
    const long long remaining = static_cast<long long>(best) - count[l];
    if (remaining <= 0) {
      running[l] = false;
    } else {
      burst = std::min(burst, remaining);
      any = true;
    }
  }
  return any ? static_cast<int>(burst) : 0;
}

// long double: kLongDoubleLanes pixels in plain arrays, in lock step.
template <typename T>
void ProbeGroupScalar(const MandelModel<T>& engine, const ProbePixel* pixels, int count,
                      int& best) {
  constexpr int L = kLongDoubleLanes;
  const T bailout = engine.bailout;
  T zr[L] = {}, zi[L] = {}, cr[L] = {}, ci[L] = {};
  int k[L] = {};
  bool running[L] = {};
  for (int l = 0; l < count; ++l) {
    const ProbePixel& p = pixels[l];
    zr[l] = engine.zRe[p.index];
    zi[l] = engine.zIm[p.index];
    cr[l] = engine.cRe[p.column];
    ci[l] = engine.cIm[p.row];
    k[l] = engine.iterCount[p.index];
    running[l] = true;
  }

  while (true) {
    const int burst = NextBurst(k, running, L, best);
    if (burst == 0) return;
    int going[L];
    for (int l = 0; l < L; ++l) going[l] = running[l] ? 1 : 0;
    for (int step = 0; step < burst; ++step) {
      for (int l = 0; l < L; ++l) {
        going[l] &= !IsOutside(zr[l], zi[l], bailout);
        k[l] += going[l];
        IterateOrbit(zr[l], zi[l], cr[l], ci[l]);
      }
    }
    for (int l = 0; l < L; ++l) {
      if (running[l] && !going[l]) {
        running[l] = false;
        best = std::min(best, k[l]);
      }
    }
  }
}

}  // namespace

template <typename T>
int MandelModel<T>::GetVisIter(int limit) {
  int best = limit;
  const int pixels = PixelCount();
  best = std::min(best, LowestEscapedCount(alive, iterCount, pixels));

  const std::vector<ProbePixel> border = SampledBorder(*this, best);
  const int sampled = static_cast<int>(border.size());
  if constexpr (std::is_same<T, long double>::value) {
    for (int first = 0; first < sampled; first += kLongDoubleLanes) {
      ProbeGroupScalar(*this, border.data() + first, std::min(kLongDoubleLanes, sampled - first),
                       best);
    }
  } else {
    std::vector<T> zr(sampled), zi(sampled), cr(sampled), ci(sampled);
    std::vector<int32_t> counts(sampled);
    for (int p = 0; p < sampled; ++p) {
      const ProbePixel& pixel = border[p];
      zr[p] = zRe[pixel.index];
      zi[p] = zIm[pixel.index];
      cr[p] = cRe[pixel.column];
      ci[p] = cIm[pixel.row];
      counts[p] = iterCount[pixel.index];
    }
    best = ProbeBestLanes(
        ProbeLanes<T>{zr.data(), zi.data(), cr.data(), ci.data(), counts.data(), sampled, bailout},
        best);
  }
  return best == limit ? 0 : best;
}

template int MandelModel<float>::GetVisIter(int);
template int MandelModel<double>::GetVisIter(int);
template int MandelModel<long double>::GetVisIter(int);
