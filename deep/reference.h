#pragma once
// The reference orbit: Z(m+1) = Z(m)^2 + C from Z(0) = 0 at the view's centre C,
// iterated in MPFR at a precision chosen for the depth and kept in long double (|Z| stays
// below about 2, so the hardware type holds every value to its last bit).
//
// The orbit ends at the first m with |Z(m)|^2 > 4, or at m = iterations.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct ReferenceOrbit {
  std::string centerRe;  // the centre as decimal text, exactly as it was given
  std::string centerIm;
  long bits = 0;         // MPFR precision of the iteration
  int iterations = 0;    // the limit it was computed to
  std::vector<long double> re;  // Z(0), Z(1), ..., Z(length - 1)
  std::vector<long double> im;

  int Length() const { return static_cast<int>(re.size()); }
};

// Called now and then with the iterations done and the whole (the limit); never from
// more than one thread.
using OrbitProgress = std::function<void(long long done, long long total)>;

// Computes the orbit for a centre given as decimal text (IsDecimal must hold for both).
// iterations is at least 0 and bits at least 2.
ReferenceOrbit ComputeReference(const std::string& centerRe, const std::string& centerIm,
                                long bits, int iterations, const OrbitProgress& progress = {});

// True when the orbit was computed for this centre (the same value at the orbit's
// precision, whatever the spelling), this precision and this limit.
bool ReferenceMatches(const ReferenceOrbit& orbit, const std::string& centerRe,
                      const std::string& centerIm, long bits, int iterations);
