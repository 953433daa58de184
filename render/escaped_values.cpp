#include "render/escaped_values.h"

#include <cmath>

float EscapedValue(int32_t count) {
  const double q = std::pow(static_cast<double>(count), 0.5);
  const float a = static_cast<float>(q + q);
  const float b = sinf(sinf(a));
  return static_cast<float>(static_cast<double>(b) * 0.5 + 0.5);
}

void EscapedValueTable::Cover(int32_t maxCount) {
  if (maxCount < 0) return;
  const int32_t wanted = maxCount >= kMaxEntries ? kMaxEntries : maxCount + 1;
  const int32_t first = Size();
  if (wanted <= first) return;
  values.resize(static_cast<size_t>(wanted));
  float* const out = values.data();
  // Below this a team costs more than it saves; each entry is a pow and two sines.
  constexpr int32_t kParallelGrowth = 4096;
#pragma omp parallel for schedule(static) if (wanted - first >= kParallelGrowth)
  for (int32_t n = first; n < wanted; ++n) out[n] = EscapedValue(n);
}
