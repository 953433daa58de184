// Double-double and quad-double pixels for certification's middle rungs.

#include "deep/multi_double.h"

#include <algorithm>
#include <cmath>

#include "deep/big_float.h"
#include "deep/decimal.h"
#include "deep/multi_double_lanes.h"
#include "deep/multi_double_pixel.h"

namespace {

using namespace multi_pixel;

// A multi-double type's parts, its sum rounded to long double and its construction from
// a long double (exact: a long double's 64 bits fit in two doubles).
inline long double ToLongDouble(const dd_real& x) { return static_cast<long double>(x.x[0]) + x.x[1]; }
inline long double ToLongDouble(const qd_real& x) {
  return (static_cast<long double>(x.x[0]) + x.x[1]) + (static_cast<long double>(x.x[2]) + x.x[3]);
}

template <typename T>
T FromLongDouble(long double value) {
  const double hi = static_cast<double>(value);
  return T(hi) + T(static_cast<double>(value - hi));
}

template <typename T>
const std::vector<T>& Values(const MultiDoubleOrbit& orbit);
template <>
const std::vector<dd_real>& Values(const MultiDoubleOrbit& orbit) {
  return orbit.dd;
}
template <>
const std::vector<qd_real>& Values(const MultiDoubleOrbit& orbit) {
  return orbit.qd;
}

// Pixels [0, count) at offsets (cr[k], ci[k]), a few at a time: each pass takes every lane
// one step, so the lanes' independent chains of dependent operations overlap in the core.
template <typename T>
void PerturbMultiBatch(const T* orbit, int last, const T* cr, const T* ci, int count, long long limit, double unit,
                       MultiResult<T>* results) {
  constexpr int kLanes = 4;
  MultiState<T> lanes[kLanes];
  int next = 0, active = 0;
  const auto start = [&](MultiState<T>& s) {
    s = MultiState<T>{T(0.0), T(0.0), T(0.0), T(0.0), 0, 0, 0, 0, 0, -1};
    if (next == count) return;
    s.cr = cr[next];
    s.ci = ci[next];
    s.pixel = next++;
    ++active;
  };
  for (MultiState<T>& s : lanes) start(s);
  while (active > 0) {
    for (MultiState<T>& s : lanes) {
      if (s.pixel < 0) continue;
      MultiResult<T> result;
      if (!AdvanceMulti(orbit, last, limit, unit, s, result)) continue;
      results[s.pixel] = result;
      --active;
      start(s);
    }
  }
}

template <typename T>
const std::vector<double>& Parts(const MultiDoubleOrbit& orbit);
template <>
const std::vector<double>& Parts<dd_real>(const MultiDoubleOrbit& orbit) {
  return orbit.ddParts;
}
template <>
const std::vector<double>& Parts<qd_real>(const MultiDoubleOrbit& orbit) {
  return orbit.qdParts;
}

template <typename T>
void Batch(const MultiDoubleOrbit& orbit, const T* cr, const T* ci, int count, int limit, double unit, bool lanes,
           MultiResult<T>* results) {
  const T* values = Values<T>(orbit).data();
  if (!lanes) {
    PerturbMultiBatch<T>(values, orbit.length - 1, cr, ci, count, limit, unit, results);
    return;
  }
  PerturbMultiDoubleLanes(
      MultiDoubleBatch<T>{Parts<T>(orbit).data(), values, orbit.length - 1, limit, unit, cr, ci, count, results});
}

template <typename T>
void PixelsAt(const MultiDoubleOrbit& orbit, Rung rung, const long double* cr, const long double* ci, int count,
              int limit, long double unit, bool lanes, DeepPixel<long double>* out) {
  const size_t n = static_cast<size_t>(count);
  std::vector<T> re(n), im(n);
  std::vector<MultiResult<T>> results(n);
  for (size_t k = 0; k < n; ++k) {
    re[k] = FromLongDouble<T>(cr[k]);
    im[k] = FromLongDouble<T>(ci[k]);
  }
  Batch<T>(orbit, re.data(), im.data(), count, limit, static_cast<double>(unit), lanes, results.data());
  for (size_t k = 0; k < n; ++k) {
    const MultiResult<T>& pixel = results[k];
    out[k] = {pixel.count,
              ToLongDouble(pixel.zr),
              ToLongDouble(pixel.zi),
              pixel.dr,
              pixel.di,
              pixel.maxSquared,
              CountIsCertain(pixel.maxSquared, RungRoundoff(rung), StepsTaken(pixel.count, limit), cr[k],
                             ci[k], orbit.bits, unit)};
  }
}

}  // namespace

long MultiDoubleBits(const ReferenceOrbit& reference) { return reference.bits + 160; }

MultiDoubleOrbit ComputeMultiDoubleOrbit(const ReferenceOrbit& reference, long bits, const std::atomic<bool>* stop) {
  MultiDoubleOrbit orbit;
  orbit.length = reference.Length();
  orbit.bits = bits;
  orbit.dd.resize(2 * static_cast<size_t>(orbit.length));
  orbit.qd.resize(2 * static_cast<size_t>(orbit.length));
  orbit.ddParts.resize(4 * static_cast<size_t>(orbit.length));
  orbit.qdParts.resize(8 * static_cast<size_t>(orbit.length));
  BigFloat cr(bits), ci(bits), zr(bits), zi(bits), zr2(bits), zi2(bits), rest(bits);
  ParseDecimal(reference.centerRe, cr);
  ParseDecimal(reference.centerIm, ci);
  mpfr_set_zero(zr.get(), 1);
  mpfr_set_zero(zi.get(), 1);
  // Each part is the rest rounded to double; the rest after it is exact at bits.
  const auto parts = [&](const BigFloat& value, size_t index) {
    double part[4];
    mpfr_set(rest.get(), value.get(), MPFR_RNDN);
    for (double& p : part) {
      p = mpfr_get_d(rest.get(), MPFR_RNDN);
      mpfr_sub_d(rest.get(), rest.get(), p, MPFR_RNDN);
    }
    orbit.dd[index] = dd_real(part[0], part[1]);
    orbit.ddParts[2 * index] = part[0];
    orbit.ddParts[2 * index + 1] = part[1];
    for (size_t k = 0; k < 4; ++k) orbit.qdParts[4 * index + k] = part[k];
    orbit.qd[index] = qd_real(part[0], part[1], part[2], part[3]);
  };
  for (int m = 0; m < orbit.length; ++m) {
    if (stop != nullptr && m % 1024 == 0 && stop->load(std::memory_order_relaxed)) break;
    if (m > 0) {
      // The reference's own recurrence: zi = 2 zr zi + ci while zr is the old value.
      mpfr_sqr(zr2.get(), zr.get(), MPFR_RNDN);
      mpfr_sqr(zi2.get(), zi.get(), MPFR_RNDN);
      mpfr_mul(zi.get(), zi.get(), zr.get(), MPFR_RNDN);
      mpfr_mul_2ui(zi.get(), zi.get(), 1, MPFR_RNDN);
      mpfr_add(zi.get(), zi.get(), ci.get(), MPFR_RNDN);
      mpfr_sub(zr.get(), zr2.get(), zi2.get(), MPFR_RNDN);
      mpfr_add(zr.get(), zr.get(), cr.get(), MPFR_RNDN);
    }
    parts(zr, 2 * static_cast<size_t>(m));
    parts(zi, 2 * static_cast<size_t>(m) + 1);
  }
  return orbit;
}

bool RungReaches(Rung rung, long double spacing) {
  // A delta's last part lies about 2^-106 (2^-212) below it and must stay clear of
  // double's subnormals (2^-1022) with room to spare for small deltas.
  return rung == Rung::kDoubleDouble ? spacing > 1e-270L : spacing > 1e-240L;
}

long double RungRoundoff(Rung rung) {
  const long double epsilon = rung == Rung::kDoubleDouble
                                  ? static_cast<long double>(std::numeric_limits<dd_real>::epsilon())
                                  : static_cast<long double>(std::numeric_limits<qd_real>::epsilon());
  // Every step rounds as a double delta's does, so the rungs take the same 2^7 for the walk
  // of roundings (kCertaintyRoundoff).
  return epsilon * 128;
}

void PerturbPixelsAtRung(const MultiDoubleOrbit& orbit, Rung rung, const long double* cr, const long double* ci,
                         int count, int limit, long double unit, DeepPixel<long double>* out, bool lanes) {
  if (rung == Rung::kDoubleDouble) {
    PixelsAt<dd_real>(orbit, rung, cr, ci, count, limit, unit, lanes, out);
  } else {
    PixelsAt<qd_real>(orbit, rung, cr, ci, count, limit, unit, lanes, out);
  }
}

size_t MultiDoubleOrbitBytes(int iterations) {
  return (static_cast<size_t>(iterations) + 1) * 2 * 2 * (sizeof(dd_real) + sizeof(qd_real));
}
