#pragma once
// A GNU MPFR number that frees itself: the one owner of an mpfr_t.

#include <mpfr.h>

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
