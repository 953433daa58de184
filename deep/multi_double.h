#pragma once
// The rungs of certification between the hardware types and MPFR: deltas in double-double
// (about 106 bits) and quad-double (about 212 bits), QD's dd_real and qd_real. Their
// arithmetic is inline, plain IEEE double operations with no FMA (Dekker's split), so it
// is the same bits on every x86-64 unit. Each rung runs the scalar loop of
// deep/perturb_pixel.h about its own copy of the reference orbit, held to the rung's
// precision from an MPFR iteration, without linear skips (a skip's radius shrinks with
// the rung's roundoff, so few would apply).

#include <qd/dd_real.h>
#include <qd/qd_real.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "deep/perturb.h"
#include "deep/reference.h"

enum class Rung { kDoubleDouble, kQuadDouble };

// The reference orbit Z(0 .. length - 1) at both rungs' precision, interleaved real and
// imaginary parts, from an MPFR iteration of the centre at bits.
struct MultiDoubleOrbit {
  std::vector<dd_real> dd;
  std::vector<qd_real> qd;
  // The same values as plain doubles for the lanes, each m's real parts then its imaginary.
  std::vector<double> ddParts, qdParts;
  int length = 0;
  long bits = 0;
};

// The bits of the rungs' orbit: the reference has at least the pixel spacing's bits and 64
// more (ReferenceBits), so 160 more puts the orbit's own rounding (the reference term of
// CountIsCertain) below quad-double's on every pixel.
long MultiDoubleBits(const ReferenceOrbit& reference);
// The orbit of reference's centre, with reference's length, at bits; cut short (and of
// no use) once stop, when given, is set.
MultiDoubleOrbit ComputeMultiDoubleOrbit(const ReferenceOrbit& reference, long bits,
                                         const std::atomic<bool>* stop = nullptr);

// Whether a rung keeps its precision for pixels of this spacing (or a derivative unit
// near it): the smallest part of a delta must stay far above double's subnormals, or the
// rung would round more coarsely than it claims.
bool RungReaches(Rung rung, long double spacing);

// The unit roundoff a rung's certainty uses: 2^7 times QD's epsilon (itself 4 and 8 times
// the ideal 2^-106 and 2^-212, since its sloppy additions and products err by a few units of
// the last part). The 2^7 covers the walk of per-step roundings: with QD's epsilon alone the
// nearest wrong double-double count on a random view at 5e-101 lay 1.005 times above the bound.
long double RungRoundoff(Rung rung);

// The pixels at offsets (cr[k], ci[k]) (exact) at a rung, to limit, out[k] with its
// derivative in units of unit and its certainty (CountIsCertain at the rung's roundoff and
// the orbit's bits), the values rounded to long double. A few run side by side, which is
// faster than one after another; they run in vector lanes unless lanes is false (the plain
// code is the lanes' reference), the same bits either way.
void PerturbPixelsAtRung(const MultiDoubleOrbit& orbit, Rung rung, const long double* cr, const long double* ci,
                         int count, int limit, long double unit, DeepPixel<long double>* out, bool lanes = true);

// What a MultiDoubleOrbit of iterations + 1 values holds.
size_t MultiDoubleOrbitBytes(int iterations);
