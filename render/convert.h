#pragma once
// Truncating float-to-integer conversions that are defined for every input.
//
// A plain cast is undefined for NaN and for values outside the target's range, and an
// escaped orbit can overflow to infinity, so every such conversion goes through these.
// They give what x86-64's truncating instructions give, the same on every compiler: the
// in-range result exactly, and otherwise the hardware's "indefinite" integer (the most
// negative value). On x86-64 they are those instructions, without a branch; elsewhere a
// clamp-and-select gives the same results.

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define MANDELSCOPE_X86_64_CONVERSIONS 1
#endif

namespace portable {

// x truncated toward zero to a 32-bit int; NaN and values outside the int range give
// INT32_MIN (0x80000000), as cvttss2si does with a 32-bit destination.
inline int32_t TruncateToInt32(float x) {
  constexpr float kTwoTo31 = 2147483648.0f;
  constexpr float kBelowTwoTo31 = 2147483520.0f;  // the largest float below 2^31
  const float low = x > -kTwoTo31 ? x : -kTwoTo31;  // NaN falls to -2^31 here
  const float clamped = low < kBelowTwoTo31 ? low : kBelowTwoTo31;
  const int32_t truncated = static_cast<int32_t>(clamped);
  return x < kTwoTo31 ? truncated : INT32_MIN;
}

// x truncated toward zero to a 64-bit int; NaN and values outside the range give
// INT64_MIN, as cvttss2si does with a 64-bit destination.
inline int64_t TruncateToInt64(float x) {
  constexpr float kTwoTo63 = 9223372036854775808.0f;
  constexpr float kBelowTwoTo63 = 9223371487098961920.0f;  // the largest float below 2^63
  const float low = x > -kTwoTo63 ? x : -kTwoTo63;  // NaN falls to -2^63 here
  const float clamped = low < kBelowTwoTo63 ? low : kBelowTwoTo63;
  const int64_t truncated = static_cast<int64_t>(clamped);
  return x < kTwoTo63 ? truncated : INT64_MIN;
}

}  // namespace portable

#if MANDELSCOPE_X86_64_CONVERSIONS

inline int32_t TruncateToInt32(float x) { return _mm_cvttss_si32(_mm_set_ss(x)); }
inline int64_t TruncateToInt64(float x) { return _mm_cvttss_si64(_mm_set_ss(x)); }

#else

inline int32_t TruncateToInt32(float x) { return portable::TruncateToInt32(x); }
inline int64_t TruncateToInt64(float x) { return portable::TruncateToInt64(x); }

#endif

// x truncated toward zero to a 32-bit unsigned int as x86-64 compilers do it: the low
// 32 bits of the 64-bit conversion, so 0 for NaN, infinities and magnitudes from 2^63.
inline uint32_t TruncateToUint32(float x) { return static_cast<uint32_t>(TruncateToInt64(x)); }
