#pragma once
// GCC generic vectors for running neighbouring pixels in lock step. Every lane does the
// plain IEEE operations of the scalar code, so results match a pixel-by-pixel run to the
// bit; the vectors only fill SIMD lanes (SSE2 on the baseline x86-64 target).

#include <type_traits>

inline constexpr int kVectorBytes = 16;

// float and double run in vector lanes; long double has only the x87 unit.
template <typename T>
inline constexpr bool kVectorLanes = !std::is_same<T, long double>::value;
template <typename T>
inline constexpr int kLanesPerVector = kVectorBytes / static_cast<int>(sizeof(T));

template <typename T>
struct LaneVector {
  typedef T type __attribute__((vector_size(kVectorBytes)));
};

// Comparisons give lanes of -1 (true) or 0 of the element's width, which also hold counts.
template <typename V>
using LaneMask = decltype(V{} > V{});
template <typename V>
using LaneInt = std::remove_reference_t<decltype(LaneMask<V>{}[0])>;

// Every lane set to value. (Adding value to a zero vector would turn -0 into +0.)
template <typename V, typename E>
V Broadcast(E value) {
  V vector;
  for (int lane = 0; lane < static_cast<int>(sizeof(V) / sizeof(E)); ++lane) vector[lane] = value;
  return vector;
}
