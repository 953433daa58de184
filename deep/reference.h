#pragma once
// The reference orbit: Z(m+1) = Z(m)^2 + C from Z(0) = 0 at the view's centre C,
// iterated in MPFR at a precision chosen for the depth and kept in long double (|Z| stays
// below about 2, so the hardware type holds every value to its last bit).
//
// The orbit ends at the first m with |Z(m)|^2 > 4, or at m = iterations.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deep/big_float.h"

struct ReferenceOrbit {
  std::string centerRe;  // the centre as decimal text, exactly as it was given
  std::string centerIm;
  long bits = 0;         // MPFR precision of the iteration
  int iterations = 0;    // the limit it was computed to
  std::vector<long double> re;  // Z(0), Z(1), ..., Z(length - 1)
  std::vector<long double> im;

  int Length() const { return static_cast<int>(re.size()); }
};

// The MPFR iteration of the centre, resumable: an orbit can be extended piece by piece
// (the explorer's reference follows its pixels' depth) and is the same bits as one
// computed in one go.
class ReferenceIterator {
 public:
  // The centre as decimal text (IsDecimal must hold for both); bits at least 2.
  ReferenceIterator(const std::string& centerRe, const std::string& centerIm, long bits);
  ReferenceIterator(const ReferenceIterator&) = delete;
  ReferenceIterator& operator=(const ReferenceIterator&) = delete;

  // Appends Z(m) to the orbit for every m up to limit, stopping after the first value
  // outside the escape radius, or after at most steps new values. False once the orbit
  // has ended (escaped) or reached limit.
  bool Extend(ReferenceOrbit& orbit, int limit, int steps);
  // Whether the last value appended lies outside the escape radius.
  bool Escaped() const { return escaped_; }

 private:
  BigFloat cr_, ci_, zr_, zi_, zr2_, zi2_, modulus_;
  LongDoubleRounding toLongDouble_;
  bool escaped_ = false;
};

// Called now and then with the iterations done and the whole (the limit); never from
// more than one thread.
using OrbitProgress = std::function<void(long long done, long long total)>;

// Computes the orbit for a centre given as decimal text (IsDecimal must hold for both),
// at exactly these bits. iterations is at least 0 and bits at least 2.
ReferenceOrbit ComputeReference(const std::string& centerRe, const std::string& centerIm,
                                long bits, int iterations, const OrbitProgress& progress = {});

// log2 of the largest |dZ/dC| along the orbit, followed from its own values.
double Log2Sensitivity(const ReferenceOrbit& orbit);

// True when the orbit's bits cover its own sensitivity (BitsForSensitivity).
bool ReferenceTrusted(const ReferenceOrbit& orbit);

// The orbit at no fewer than minBits, computed again with more whenever its own
// sensitivity asks for more (ReferenceTrusted), so the result is trusted. The same
// arguments always give the same orbit. progress starts again from 0 on each new attempt.
ReferenceOrbit ComputeTrustedReference(const std::string& centerRe, const std::string& centerIm,
                                       long minBits, int iterations, const OrbitProgress& progress = {});

// True when the orbit was computed for this centre (the same value at the orbit's
// precision, whatever the spelling) and this limit, with at least minBits and trusted.
bool ReferenceMatches(const ReferenceOrbit& orbit, const std::string& centerRe,
                      const std::string& centerIm, long minBits, int iterations);
