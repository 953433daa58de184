#include "deep/skip_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Drops z^2 from (2Z + z) z + c, leaving A = 2Z and B = 1. Below this radius the dropped square is
// less than half an epsilon of |2Z z|. Where Z is 0 the radius is 0.
template <typename T>
Skip<T> SingleStep(const T* orbit, int m) {
  constexpr T kUnitRoundoff = std::numeric_limits<T>::epsilon() / 2;
  const T ar = 2 * orbit[2 * m];
  const T ai = 2 * orbit[2 * m + 1];
  const T modulus = std::hypot(ar, ai);
  return Skip<T>{ar, ai, 1, 0, kUnitRoundoff * modulus, modulus, 1};
}

// x's steps, then y's.
template <typename T>
Skip<T> Merge(const Skip<T>& x, const Skip<T>& y, T cMax) {
  Skip<T> xy;
  xy.ar = y.ar * x.ar - y.ai * x.ai;
  xy.ai = y.ar * x.ai + y.ai * x.ar;
  xy.br = (y.ar * x.br - y.ai * x.bi) + y.br;
  xy.bi = (y.ar * x.bi + y.ai * x.br) + y.bi;
  // After x the delta is at most |Ax| |z| + |Bx| cMax, which must stay below y's radius.
  T tail = (y.radius - std::hypot(x.br, x.bi) * cMax) / std::hypot(x.ar, x.ai);
  if (!(tail > 0)) tail = 0;  // also an overflowed or undefined quotient
  xy.radius = std::min(x.radius, tail);
  // The largest modulus may occur inside either half; y starts from x's result, so its bounds are
  // scaled by |Ax| and |Bx|.
  xy.maxA = std::max(x.maxA, y.maxA * std::hypot(x.ar, x.ai));
  xy.maxB = std::max(x.maxB, y.maxA * std::hypot(x.br, x.bi) + y.maxB);
  if (!std::isfinite(xy.ar) || !std::isfinite(xy.ai) || !std::isfinite(xy.br) ||
      !std::isfinite(xy.bi) || !std::isfinite(xy.radius) || !std::isfinite(xy.maxA) ||
      !std::isfinite(xy.maxB)) {
    // TakeSkip needs a size strictly below the radius, so 0 disables this block and, through min
    // and tail, every larger block merged from it.
    xy.radius = 0;
  }
  return xy;
}

}  // namespace

// Every entry of a level depends only on two of the level below, so each level is built
// in parallel (the same bits in any order); small levels are not worth the threads.
constexpr long long kParallelEntries = 4096;

template <typename T>
SkipTable<T>::SkipTable(const T* orbit, int length, T cMax)
    : radiusFrom_(static_cast<size_t>(std::max(length, 1)), T(0)),
      topLevelFrom_(static_cast<size_t>(std::max(length, 1)), 0) {
  // Blocks start at m = 1 and must end by the last value, m = length - 1.
  const long long steps = static_cast<long long>(length) - 2;
  arrays_.push_back({nullptr, nullptr, 0});  // no level 0
  if (steps < 2) return;
  std::vector<Skip<T>> level(static_cast<size_t>(steps / 2));
  {
    const long long size = static_cast<long long>(level.size());
#pragma omp parallel for schedule(static) if (size >= kParallelEntries)
    for (long long k = 0; k < size; ++k) {
      const int m = 1 + 2 * static_cast<int>(k);
      level[static_cast<size_t>(k)] = Merge(SingleStep(orbit, m), SingleStep(orbit, m + 1), cMax);
    }
  }
  while (!level.empty()) {
    const long long size = static_cast<long long>(level.size());
    SkipLevel<T> stored;
    stored.radius.resize(level.size());
    stored.coefficients.resize(level.size());
    // Level j's entry k starts at m = 1 + k 2^j.
    const size_t j = levels_.size() + 1;
    std::vector<Skip<T>> next(level.size() / 2);
    const long long nextSize = static_cast<long long>(next.size());
#pragma omp parallel if (size >= kParallelEntries)
    {
#pragma omp for schedule(static) nowait
      for (long long k = 0; k < size; ++k) {
        const Skip<T>& skip = level[static_cast<size_t>(k)];
        stored.radius[static_cast<size_t>(k)] = skip.radius;
        stored.coefficients[static_cast<size_t>(k)] = {skip.ar, skip.ai, skip.br, skip.bi, skip.maxA, skip.maxB};
        const size_t m = 1 + (static_cast<size_t>(k) << j);
        radiusFrom_[m] = std::max(radiusFrom_[m], skip.radius);
        if (skip.radius > 0) topLevelFrom_[m] = static_cast<uint8_t>(j);
      }
#pragma omp for schedule(static)
      for (long long k = 0; k < nextSize; ++k) {
        next[static_cast<size_t>(k)] = Merge(level[2 * static_cast<size_t>(k)], level[2 * static_cast<size_t>(k) + 1], cMax);
      }
    }
    for (const T radius : stored.radius) maxRadius_ = std::max(maxRadius_, radius);
    levels_.push_back(std::move(stored));
    level = std::move(next);
  }
  for (const SkipLevel<T>& stored : levels_) arrays_.push_back({stored.radius.data(), stored.coefficients.data(), stored.size()});
}

template <typename T>
size_t SkipTable<T>::EntryCount() const {
  size_t count = 0;
  for (const auto& level : levels_) count += level.size();
  return count;
}

template class SkipTable<double>;
template class SkipTable<long double>;
