#pragma once
// A GNU MPFR number that frees itself: the one owner of an mpfr_t.

#include <mpfr.h>

#include <cfloat>
#include <cstdint>
#include <cstring>

class BigFloat {
 public:
  explicit BigFloat(long bits) { mpfr_init2(value_, static_cast<mpfr_prec_t>(bits)); }
  BigFloat(const BigFloat&) = delete;
  BigFloat& operator=(const BigFloat&) = delete;
  ~BigFloat() { mpfr_clear(value_); }

  mpfr_ptr get() { return value_; }
  mpfr_srcptr get() const { return value_; }

 private:
  mpfr_t value_;
};

// mpfr_get_ld(value, MPFR_RNDN), in a seventh of its time: MPFR rounds the value to long
// double's 64 bits, whose one limb and exponent are then written in the x87 format.
// Zero, NaN, infinities and values beyond long double's normal range go through
// mpfr_get_ld itself. For the iterations that convert their values at every step.
class LongDoubleRounding {
 public:
  long double operator()(mpfr_srcptr value) {
    if (!kX87 || !mpfr_regular_p(value)) return mpfr_get_ld(value, MPFR_RNDN);
    mpfr_set(rounded_.get(), value, MPFR_RNDN);
    // value = 0.limb x 2^exponent = limb x 2^(exponent - 64), and the x87 format holds
    // significand x 2^(biased - 16383 - 63).
    const long biased = static_cast<long>(mpfr_get_exp(rounded_.get())) + 16382;
    if (biased < 1 || biased > 32766) return mpfr_get_ld(value, MPFR_RNDN);
    const uint64_t significand = rounded_.get()->_mpfr_d[0];
    const uint16_t signAndExponent =
        static_cast<uint16_t>((mpfr_signbit(rounded_.get()) ? 0x8000 : 0) | static_cast<uint16_t>(biased));
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &significand, sizeof significand);
    std::memcpy(bytes + sizeof significand, &signAndExponent, sizeof signAndExponent);
    long double result;
    std::memcpy(&result, bytes, sizeof result);
    return result;
  }

 private:
  static constexpr bool kX87 = LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && sizeof(long double) >= 10 &&
                               sizeof(mp_limb_t) == 8 && GMP_NUMB_BITS == 64;
  BigFloat rounded_{64};
};
