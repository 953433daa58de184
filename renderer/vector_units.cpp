#include "renderer/vector_units.h"

#include <hwy/targets.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)

struct Registers {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

Registers Cpuid(uint32_t leaf, uint32_t subleaf = 0) {
  Registers r;
  if (__get_cpuid_max(leaf & 0x80000000u, nullptr) < leaf) return r;
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

bool Has(uint32_t bits, uint32_t mask) { return (bits & mask) == mask; }
constexpr uint32_t Bit(int n) { return uint32_t{1} << n; }

#endif

}  // namespace

int64_t DetectedVectorUnits() {
  // Plain C++ lanes are always there.
  int64_t units = HWY_EMU128 | HWY_SCALAR;
#if defined(__x86_64__) || defined(__i386__)
  const Registers basic = Cpuid(1);
  const Registers extended = Cpuid(7);
  const Registers amd = Cpuid(0x80000001u);
  // Each unit needs every instruction group that its code may use, and those of the units
  // below it.
  const bool ssse3 = Has(basic.edx, Bit(25) | Bit(26)) && Has(basic.ecx, Bit(0) | Bit(9));
  const bool sse4 = ssse3 && Has(basic.ecx, Bit(1) | Bit(19) | Bit(20) | Bit(25));
  const bool avx2 = sse4 && Has(basic.ecx, Bit(12) | Bit(22) | Bit(28) | Bit(29)) &&
                    Has(extended.ebx, Bit(3) | Bit(5) | Bit(8)) && Has(amd.ecx, Bit(5));
  const bool avx3 = avx2 && Has(extended.ebx, Bit(16) | Bit(17) | Bit(30) | Bit(31));
  const bool avx3dl = avx3 && Has(extended.ecx, Bit(1) | Bit(6) | Bit(9) | Bit(10) | Bit(11) | Bit(12) | Bit(14));
  // The wide registers count only when the system saves them: XMM and YMM state for AVX2,
  // and the mask and upper ZMM state too for AVX-512.
  uint32_t saved = 0;
  if (Has(basic.ecx, Bit(27))) {
    uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
  }
  const bool ymm = Has(saved, 0x6), zmm = ymm && Has(saved, 0xe0);
  if (ssse3) units |= HWY_SSSE3;
  if (sse4) units |= HWY_SSE4;
  if (avx2 && ymm) units |= HWY_AVX2;
  if (avx3 && zmm) units |= HWY_AVX3;
  if (avx3dl && zmm) units |= HWY_AVX3_DL;
#endif
  return units;
}
