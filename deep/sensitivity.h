#pragma once
// The derivative dW/dc of an orbit, D(n+1) = 2 W(n) D(n) + 1 from D(0) = 0, followed in
// long double with an exponent of its own, so that it neither overflows nor loses its
// smaller part however sensitive the orbit: D = (re + i im) 2^exponent. It also keeps the
// largest modulus seen. Used beside MPFR iterations, where its cost is negligible.

#include <cmath>
#include <limits>

class Sensitivity {
 public:
  // One step at the orbit's value W(n) = wr + i wi.
  void Step(long double wr, long double wi) {
    const long double nr = 2 * (wr * re_ - wi * im_) + one_;
    const long double ni = 2 * (wr * im_ + wi * re_);
    re_ = nr;
    im_ = ni;
    if (std::fabs(re_) + std::fabs(im_) > kRenormalizeAbove) {
      re_ = std::ldexp(re_, -kRenormalizeBits);
      im_ = std::ldexp(im_, -kRenormalizeBits);
      maxSquared_ = std::ldexp(maxSquared_, -2 * kRenormalizeBits);
      exponent_ += kRenormalizeBits;
      one_ = exponent_ > kLargestShift ? 0.0L : std::ldexp(1.0L, static_cast<int>(-exponent_));
    }
    const long double squared = re_ * re_ + im_ * im_;
    if (squared > maxSquared_) maxSquared_ = squared;
  }

  // log2 of the largest |D| so far; -infinity before the first step.
  double Log2Max() const {
    if (!(maxSquared_ > 0)) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(exponent_) + 0.5 * static_cast<double>(std::log2(maxSquared_));
  }
  // The derivative now times unit, rounded to long double (infinite beyond its range).
  long double Re(long double unit = 1) const { return Scaled(re_, unit); }
  long double Im(long double unit = 1) const { return Scaled(im_, unit); }

 private:
  static constexpr int kRenormalizeBits = 256;
  static constexpr long double kRenormalizeAbove = 0x1p256L;
  static constexpr long kLargestShift = 1L << 16;  // beyond long double's range
  long double Scaled(long double part, long double unit) const {
    return std::ldexp(part * unit, static_cast<int>(std::min(exponent_, kLargestShift)));
  }

  long double re_ = 0, im_ = 0;
  long double maxSquared_ = 0;
  long exponent_ = 0;
  // 1 in units of 2^exponent_, kept with it: a call to ldexp at every step took most of
  // the time of following a reference's derivative.
  long double one_ = 1;
};
