#pragma once
// Floating-point results here are exact, so tests compare bit patterns, never tolerances:
// NaNs, signed zeros and every last bit compare as they are stored.

#include <cstddef>
#include <cstring>
#include <limits>

// The bytes that carry a value: the 80-bit long double leaves 6 bytes of padding.
template <typename T>
constexpr size_t kValueBytes = std::numeric_limits<T>::digits == 64 ? 10 : sizeof(T);

template <typename T>
bool SameBits(T a, T b) {
  return std::memcmp(&a, &b, kValueBytes<T>) == 0;
}
