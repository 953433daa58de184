// Double-double and quad-double pixels in vector lanes (see multi_double_lanes.h).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "deep/multi_double_lanes.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "deep/multi_double_lanes.h"

HWY_BEFORE_NAMESPACE();
namespace multi_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
using VI = hn::Vec<hn::RebindToSigned<D>>;

// Enough room for the widest unit's lanes.
constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);

// A number of N parts in each lane, as QD's dd_real (2) or qd_real (4).
template <size_t N>
struct Multi {
  V x[N];
};

struct Pair {
  V hi, lo;
};

// QD's building blocks (qd/inline.h), operation for operation.
HWY_INLINE Pair TwoSum(V a, V b) {
  const V s = hn::Add(a, b);
  const V bb = hn::Sub(s, a);
  return {s, hn::Add(hn::Sub(a, hn::Sub(s, bb)), hn::Sub(b, bb))};
}
HWY_INLINE Pair TwoDiff(V a, V b) {
  const V s = hn::Sub(a, b);
  const V bb = hn::Sub(s, a);
  return {s, hn::Sub(hn::Sub(a, hn::Sub(s, bb)), hn::Add(b, bb))};
}
HWY_INLINE Pair QuickTwoSum(V a, V b) {
  const V s = hn::Add(a, b);
  return {s, hn::Sub(b, hn::Sub(s, a))};
}
// How a sum's error is found: QD's two-sum, or the quick one where every addend a is at
// least its b, which by Dekker's theorem then gives the same exact error (without overflow,
// which only lanes past the split limit could meet, and those the scalar loop redoes).
enum class Sums { kTwoSum, kOrdered };

template <Sums kHow>
HWY_INLINE Pair SumOf(V a, V b) {
  return kHow == Sums::kOrdered ? QuickTwoSum(a, b) : TwoSum(a, b);
}
// Whether on every lane of care Z's leading parts are at least z's, so that the leading
// sums of Z + z and 2Z + z may take their errors from quick two-sums.
template <size_t N>
HWY_INLINE bool Ordered(const Multi<N>& bigR, const Multi<N>& bigI, const Multi<N>& zr, const Multi<N>& zi, M care) {
  const M ordered = hn::And(hn::Ge(hn::Abs(bigR.x[0]), hn::Abs(zr.x[0])), hn::Ge(hn::Abs(bigI.x[0]), hn::Abs(zi.x[0])));
  return hn::AllTrue(D(), hn::Or(ordered, hn::Not(care)));
}
// Without QD's rescaling of parts beyond 2^996, which the lanes leave to the scalar loop.
HWY_INLINE Pair Split(V a) {
  const V t = hn::Mul(hn::Set(D(), 134217729.0), a);
  const V hi = hn::Sub(t, hn::Sub(t, a));
  return {hi, hn::Sub(a, hi)};
}
// How a product's error is found: Dekker's way (QD's without an FMA), or fused where the
// step's guard (ExactProducts) has shown that the two agree.
enum class Products { kSplit, kFused };

template <Products kHow>
HWY_INLINE Pair TwoProd(V a, V b) {
  const V p = hn::Mul(a, b);
#if HWY_NATIVE_FMA
  if (kHow == Products::kFused) return {p, hn::MulSub(a, b, p)};
#endif
  const Pair x = Split(a), y = Split(b);
  const V e = hn::Add(
      hn::Add(hn::Add(hn::Sub(hn::Mul(x.hi, y.hi), p), hn::Mul(x.hi, y.lo)), hn::Mul(x.lo, y.hi)),
      hn::Mul(x.lo, y.lo));
  return {p, e};
}
// The magnitudes of a step's factors: 2Z + z's and z's parts that a product splits, each
// the smallest of them and their sum, which is at least the widest and NaN where one is.
struct Factors {
  V smallT, smallZ, sumT, sumZ;
};
template <size_t kParts, size_t N>
HWY_INLINE Factors FactorsOf(const Multi<N>& tr, const Multi<N>& ti, const Multi<N>& zr, const Multi<N>& zi) {
  Factors f;
  for (size_t k = 0; k < kParts; ++k) {
    const V r = hn::Abs(tr.x[k]), i = hn::Abs(ti.x[k]), zR = hn::Abs(zr.x[k]), zI = hn::Abs(zi.x[k]);
    const V smallT = hn::Min(r, i), smallZ = hn::Min(zR, zI), sumT = hn::Add(r, i), sumZ = hn::Add(zR, zI);
    f.smallT = k == 0 ? smallT : hn::Min(f.smallT, smallT);
    f.smallZ = k == 0 ? smallZ : hn::Min(f.smallZ, smallZ);
    f.sumT = k == 0 ? sumT : hn::Add(f.sumT, sumT);
    f.sumZ = k == 0 ? sumZ : hn::Add(f.sumZ, sumZ);
  }
  return f;
}
#if HWY_NATIVE_FMA
// Whether, on every lane of care (below the split limit), each product of a split part of
// 2Z + z by one of z has the same error fused as by Dekker's split. When both factors are normal and the product is at
// least 2^-958, the split's halves are multiples of ulp(a) and ulp(b), and every product and
// sum of the error a multiple of ulp(a) ulp(b), at least 2^-1074: each step is exact as in an
// unbounded exponent range, and so is the fused a b - p. Below 2^1000 nothing overflows.
HWY_INLINE bool ExactProducts(const Factors& f, M care) {
  const D d;
  // Rounding is monotonic, so every product lies between these two; Min may pass over a
  // NaN, but the sums do not.
  const M exact = hn::And(hn::And(hn::Ge(hn::Min(f.smallT, f.smallZ), hn::Set(d, std::numeric_limits<double>::min())),
                                  hn::Ge(hn::Mul(f.smallT, f.smallZ), hn::Set(d, 0x1p-958))),
                          hn::Le(hn::Mul(f.sumT, f.sumZ), hn::Set(d, 0x1p1000)));
  return hn::AllTrue(d, hn::Or(exact, hn::Not(care)));
}
#endif

// qd::three_sum and three_sum2 on (a, b, c).
HWY_INLINE void ThreeSum(V& a, V& b, V& c) {
  const Pair t = TwoSum(a, b);
  const Pair u = TwoSum(c, t.hi);
  a = u.hi;
  const Pair w = TwoSum(t.lo, u.lo);
  b = w.hi;
  c = w.lo;
}
HWY_INLINE void ThreeSum2(V& a, V& b, V c) {
  const Pair t = TwoSum(a, b);
  const Pair u = TwoSum(c, t.hi);
  a = u.hi;
  b = hn::Add(t.lo, u.lo);
}

// The lanes whose results count, and, when a quad-double's renormalisations are to assume
// their plain case, where to note the lanes of care that did not have it (the step is then
// done again with each renormalisation finding its case).
struct Care {
  M lanes;
  M* unplain = nullptr;
};

// QD's sloppy double-double sum, difference and product (qd/dd_inline.h).
template <Sums kHow = Sums::kTwoSum>
HWY_INLINE Multi<2> Add(Multi<2> a, Multi<2> b, const Care& /*care*/) {
  const Pair s = SumOf<kHow>(a.x[0], b.x[0]);
  const Pair r = QuickTwoSum(s.hi, hn::Add(s.lo, hn::Add(a.x[1], b.x[1])));
  return {{r.hi, r.lo}};
}
HWY_INLINE Multi<2> Sub(Multi<2> a, Multi<2> b, const Care& /*care*/) {
  const Pair s = TwoDiff(a.x[0], b.x[0]);
  const Pair r = QuickTwoSum(s.hi, hn::Sub(hn::Add(s.lo, a.x[1]), b.x[1]));
  return {{r.hi, r.lo}};
}
template <Products kHow>
HWY_INLINE Multi<2> Mul(Multi<2> a, Multi<2> b, const Care& /*care*/) {
  const Pair p = TwoProd<kHow>(a.x[0], b.x[0]);
  const Pair r = QuickTwoSum(p.hi, hn::Add(p.lo, hn::Add(hn::Mul(a.x[0], b.x[1]), hn::Mul(a.x[1], b.x[0]))));
  return {{r.hi, r.lo}};
}

// qd::renorm of five parts. After the first sweep, QD's nested branches all come to one
// rule: the part being built at place k takes the next input by a quick two-sum, and its
// error, when nonzero, starts place k + 1; the last place just adds. k is kept as masks.
// Lanes outside care (resting ones) may come out as either form.
HWY_INLINE Multi<4> Renorm(V c0, V c1, V c2, V c3, V c4, const Care& careOf) {
  const M care = careOf.lanes;
  const M infinite = hn::IsInf(c0);
  const Multi<4> unchanged{{c0, c1, c2, c3}};
  Pair t = QuickTwoSum(c3, c4);
  c4 = t.lo;
  t = QuickTwoSum(c2, t.hi);
  c3 = t.lo;
  t = QuickTwoSum(c1, t.hi);
  c2 = t.lo;
  t = QuickTwoSum(c0, t.hi);
  V s[4] = {t.hi, t.lo, hn::Zero(D()), hn::Zero(D())};
  const V zero = hn::Zero(D());
  // Where no error comes out zero (nearly always), every lane is at place k + 1 after its
  // k-th input: the rule below without its selects.
  {
    const Pair a = QuickTwoSum(s[1], c2);
    const Pair b = QuickTwoSum(a.lo, c3);
    if (careOf.unplain != nullptr) {
      const M other = hn::Or(infinite, hn::Or(hn::Eq(s[1], zero), hn::Or(hn::Eq(a.lo, zero), hn::Eq(b.lo, zero))));
      *careOf.unplain = hn::Or(*careOf.unplain, hn::And(other, care));
      return {{s[0], a.hi, b.hi, hn::Add(b.lo, c4)}};
    }
    const M plain = hn::AndNot(infinite, hn::And(hn::Not(hn::Eq(s[1], zero)),
                                                 hn::And(hn::Not(hn::Eq(a.lo, zero)), hn::Not(hn::Eq(b.lo, zero)))));
    if (hn::AllTrue(D(), hn::Or(plain, hn::Not(care)))) return {{s[0], a.hi, b.hi, hn::Add(b.lo, c4)}};
  }
  // at[k]: the lanes building place k.
  M past1 = hn::Not(hn::Eq(s[1], zero)), past2 = hn::FirstN(D(), 0), past3 = past2;
  const V inputs[3] = {c2, c3, c4};
  for (const V& next : inputs) {
    const M at0 = hn::Not(past1), at1 = hn::AndNot(past2, past1), at2 = hn::AndNot(past3, past2);
    const V building = hn::IfThenElse(past3, s[3], hn::IfThenElse(past2, s[2], hn::IfThenElse(past1, s[1], s[0])));
    const Pair r = QuickTwoSum(building, next);
    s[0] = hn::IfThenElse(at0, r.hi, s[0]);
    s[1] = hn::IfThenElse(at0, r.lo, hn::IfThenElse(at1, r.hi, s[1]));
    s[2] = hn::IfThenElse(at1, r.lo, hn::IfThenElse(at2, r.hi, s[2]));
    s[3] = hn::IfThenElse(at2, r.lo, hn::IfThenElse(past3, r.hi, s[3]));
    const M moves = hn::AndNot(past3, hn::Not(hn::Eq(r.lo, zero)));
    past3 = hn::Or(past3, hn::And(past2, moves));
    past2 = hn::Or(past2, hn::And(past1, moves));
    past1 = hn::Or(past1, moves);
  }
  Multi<4> out;
  for (size_t k = 0; k < 4; ++k) out.x[k] = hn::IfThenElse(infinite, unchanged.x[k], s[k]);
  return out;
}

// QD's sloppy quad-double sum (the form that reorganises its two-sums) and product
// (qd/qd_inline.h); the difference is the sum of the negation. Its sums always take QD's
// two-sums.
template <Sums = Sums::kTwoSum>
HWY_INLINE Multi<4> Add(Multi<4> a, Multi<4> b, const Care& care) {
  V s[4], t[4];
  for (size_t k = 0; k < 4; ++k) {
    const Pair sum = TwoSum(a.x[k], b.x[k]);
    s[k] = sum.hi;
    t[k] = sum.lo;
  }
  const Pair r = TwoSum(s[1], t[0]);
  s[1] = r.hi;
  t[0] = r.lo;
  ThreeSum(s[2], t[0], t[1]);
  ThreeSum2(s[3], t[0], t[2]);
  t[0] = hn::Add(hn::Add(t[0], t[1]), t[3]);
  return Renorm(s[0], s[1], s[2], s[3], t[0], care);
}
HWY_INLINE Multi<4> Sub(Multi<4> a, Multi<4> b, const Care& care) {
  return Add(a, Multi<4>{{hn::Neg(b.x[0]), hn::Neg(b.x[1]), hn::Neg(b.x[2]), hn::Neg(b.x[3])}}, care);
}
template <Products kHow>
HWY_INLINE Multi<4> Mul(Multi<4> a, Multi<4> b, const Care& care) {
  Pair r = TwoProd<kHow>(a.x[0], b.x[0]);
  V p0 = r.hi, q0 = r.lo;
  r = TwoProd<kHow>(a.x[0], b.x[1]);
  V p1 = r.hi, q1 = r.lo;
  r = TwoProd<kHow>(a.x[1], b.x[0]);
  V p2 = r.hi, q2 = r.lo;
  r = TwoProd<kHow>(a.x[0], b.x[2]);
  V p3 = r.hi;
  const V q3 = r.lo;
  r = TwoProd<kHow>(a.x[1], b.x[1]);
  V p4 = r.hi;
  const V q4 = r.lo;
  r = TwoProd<kHow>(a.x[2], b.x[0]);
  V p5 = r.hi;
  const V q5 = r.lo;
  ThreeSum(p1, p2, q0);
  ThreeSum(p2, q1, q2);
  ThreeSum(p3, p4, p5);
  r = TwoSum(p2, p3);
  const V s0 = r.hi;
  V t0 = r.lo;
  r = TwoSum(q1, p4);
  V s1 = r.hi;
  const V t1 = r.lo;
  V s2 = hn::Add(q2, p5);
  r = TwoSum(s1, t0);
  s1 = r.hi;
  t0 = r.lo;
  s2 = hn::Add(s2, hn::Add(t0, t1));
  V small = hn::Add(hn::Mul(a.x[0], b.x[3]), hn::Mul(a.x[1], b.x[2]));
  small = hn::Add(small, hn::Mul(a.x[2], b.x[1]));
  small = hn::Add(small, hn::Mul(a.x[3], b.x[0]));
  small = hn::Add(hn::Add(hn::Add(hn::Add(small, q0), q3), q4), q5);
  s1 = hn::Add(s1, small);
  return Renorm(p0, p1, s0, s1, s2, care);
}

template <size_t N>
HWY_INLINE Multi<N> Twice(Multi<N> a, V two) {
  for (size_t k = 0; k < N; ++k) a.x[k] = hn::Mul(two, a.x[k]);
  return a;
}

template <size_t N>
HWY_INLINE Multi<N> Select(M mask, Multi<N> yes, Multi<N> no) {
  for (size_t k = 0; k < N; ++k) no.x[k] = hn::IfThenElse(mask, yes.x[k], no.x[k]);
  return no;
}

template <size_t N>
struct Lanes {
  HWY_ALIGN double zr[N][kMaxLanes], zi[N][kMaxLanes], cr[N][kMaxLanes], ci[N][kMaxLanes];
  HWY_ALIGN double dr[kMaxLanes], di[kMaxLanes], largest[kMaxLanes];
  HWY_ALIGN int64_t m[kMaxLanes], n[kMaxLanes], pixel[kMaxLanes];
};

template <size_t N>
Multi<N> LoadMulti(const double (&parts)[N][kMaxLanes]) {
  Multi<N> out;
  for (size_t k = 0; k < N; ++k) out.x[k] = hn::Load(D(), parts[k]);
  return out;
}

template <size_t N>
void StoreMulti(const Multi<N>& value, double (&parts)[N][kMaxLanes]) {
  for (size_t k = 0; k < N; ++k) hn::Store(value.x[k], D(), parts[k]);
}

template <typename T, size_t N>
T ScalarOf(const double (&parts)[N][kMaxLanes], size_t l) {
  T out;
  for (size_t k = 0; k < N; ++k) out.x[k] = parts[k][l];
  return out;
}

template <typename T, size_t N>
void SetLane(const T& value, double (&parts)[N][kMaxLanes], size_t l) {
  for (size_t k = 0; k < N; ++k) parts[k][l] = value.x[k];
}

// Each lane's Z(m), gathered from the orbit's parts: Start at each lane's m, Next to m +
// stride (1 for a lane with a pixel, 0 for one that rests).
template <size_t N>
struct OrbitRows {
  void Start(const double* orbitParts, VI m, VI stride) {
    const hn::RebindToSigned<D> di;
    parts = orbitParts;
    index = hn::Mul(m, hn::Set(di, static_cast<int64_t>(2 * N)));
    move = hn::Mul(stride, hn::Set(di, static_cast<int64_t>(2 * N)));
  }
  HWY_INLINE void Load(Multi<N>& re, Multi<N>& im) const {
    const D d;
    for (size_t k = 0; k < N; ++k) {
      re.x[k] = hn::GatherIndex(d, parts + k, index);
      im.x[k] = hn::GatherIndex(d, parts + N + k, index);
    }
  }
  HWY_INLINE void Next() { index = hn::Add(index, move); }
  const double* parts = nullptr;
  VI index, move;
};

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3 && HWY_MAX_BYTES == 64
// On 512-bit units a lane's Z(m) is one row of 2N doubles (re parts, then im parts), so the
// eight rows are loaded and transposed four columns at a time, at a fraction of 2N gathers'
// cost. The rows are read in the order that the transposition's last shuffle puts back in
// lane order. A lane that rests reads the rows from Z(0) on; the active lanes' events stop
// the loop before any row lies past the orbit's end.
template <size_t N>
struct TransposedRows {
  static constexpr size_t kRow = 2 * N;
  static constexpr int kRowLane[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  void Start(const double* parts, VI m, VI /*stride*/) {
    HWY_ALIGN int64_t at[kMaxLanes];
    hn::Store(m, hn::RebindToSigned<D>(), at);
    for (size_t j = 0; j < 8; ++j) rows[j] = parts + kRow * at[kRowLane[j]];
    offset = 0;
  }
  HWY_INLINE void Load(Multi<N>& re, Multi<N>& im) const {
    for (size_t c = 0; c < kRow; c += 4) {
      const auto pair = [this, c](size_t j) HWY_ATTR {
        return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(rows[j] + offset + c)),
                                  _mm256_loadu_pd(rows[j + 4] + offset + c), 1);
      };
      const __m512d a0 = pair(0), a1 = pair(1), a2 = pair(2), a3 = pair(3);
      const __m512d t0 = _mm512_unpacklo_pd(a0, a1), t1 = _mm512_unpackhi_pd(a0, a1);
      const __m512d t2 = _mm512_unpacklo_pd(a2, a3), t3 = _mm512_unpackhi_pd(a2, a3);
      const __m512d columns[4] = {_mm512_shuffle_f64x2(t0, t2, _MM_SHUFFLE(2, 0, 2, 0)),
                                  _mm512_shuffle_f64x2(t1, t3, _MM_SHUFFLE(2, 0, 2, 0)),
                                  _mm512_shuffle_f64x2(t0, t2, _MM_SHUFFLE(3, 1, 3, 1)),
                                  _mm512_shuffle_f64x2(t1, t3, _MM_SHUFFLE(3, 1, 3, 1))};
      for (size_t k = 0; k < 4; ++k) (c + k < N ? re.x[c + k] : im.x[c + k - N]).raw = columns[k];
    }
  }
  HWY_INLINE void Next() { offset += kRow; }
  const double* rows[8] = {};
  size_t offset = 0;
};
template <>
struct OrbitRows<2> : TransposedRows<2> {};
template <>
struct OrbitRows<4> : TransposedRows<4> {};
#endif

// A vector of lanes in the loop: each lane's pixel on its way.
template <size_t N>
struct Group {
  Multi<N> zr, zi, cr, ci;
  V dr, di, largest;
  M active;
};

template <size_t N>
struct Stepped {
  Multi<N> zr, zi;
  V dr, di, largest;
  M step, event;
};

// The constants of a batch's step.
struct StepConstants {
  V two, four, floor, splitLimit, unit;
};

// One plain step of every lane of g about Z(m) = (bigR, bigI), with the lanes that meet the
// orbit's end or the limit: event holds the lanes whose pass is more than that (their values
// are to be dropped), step the others.
template <size_t N>
HWY_INLINE Stepped<N> StepOf(const Group<N>& g, const Multi<N>& bigR, const Multi<N>& bigI, bool atEndNow,
                             M atEnd, const StepConstants& c, M* unplain) {
  // Parts that a product splits: a double-double's leading one, a quad-double's first three.
  constexpr size_t kSplitParts = N == 2 ? 1 : 3;
  Multi<N> fr, fi, tr, ti;
  const Care whole{g.active, unplain};
  const auto sums = [&](auto how) HWY_ATTR __attribute__((always_inline)) {
    constexpr Sums kHow = decltype(how)::value;
    fr = Add<kHow>(bigR, g.zr, whole);
    fi = Add<kHow>(bigI, g.zi, whole);
    tr = Add<kHow>(Twice(bigR, c.two), g.zr, whole);
    ti = Add<kHow>(Twice(bigI, c.two), g.zi, whole);
  };
  // Z's parts are the larger but near a rebase or an escape, where a pass ends anyway; a
  // quad-double's other sums outweigh what the leading one would save.
  if (N == 2 && Ordered(bigR, bigI, g.zr, g.zi, g.active)) {
    sums(std::integral_constant<Sums, Sums::kOrdered>());
  } else {
    sums(std::integral_constant<Sums, Sums::kTwoSum>());
  }
  const V full = hn::Add(hn::Mul(fr.x[0], fr.x[0]), hn::Mul(fi.x[0], fi.x[0]));
  const V zz = hn::Add(hn::Mul(g.zr.x[0], g.zr.x[0]), hn::Mul(g.zi.x[0], g.zi.x[0]));
  M e = hn::Gt(full, c.four);
  if (HWY_UNLIKELY(atEndNow)) e = hn::Or(e, atEnd);
  // A rebase, or a delta whose square is too small (or undefined) for the plain compare.
  e = hn::Or(e, hn::Or(hn::Not(hn::Ge(zz, c.floor)), hn::Lt(full, zz)));
  Stepped<N> out;
  // D' = 2 W D' + unit, then z' = (2 Z + z) z + c: the scalar loop's plain step.
  out.dr = hn::Add(hn::Mul(c.two, hn::Sub(hn::Mul(fr.x[0], g.dr), hn::Mul(fi.x[0], g.di))), c.unit);
  out.di = hn::Mul(c.two, hn::Add(hn::Mul(fr.x[0], g.di), hn::Mul(fi.x[0], g.dr)));
  const V squared = hn::Add(hn::Mul(out.dr, out.dr), hn::Mul(out.di, out.di));
  // The scalar loop keeps a NaN once seen; here a NaN D' stays NaN at every later step, so
  // its squared is NaN too, and taking squared on NaN (or a tie, where the bits agree)
  // keeps the same values without a test. x86's max instruction is that rule.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3
  out.largest = hn::Max(g.largest, squared);
#else
  out.largest = hn::IfThenElse(hn::Gt(g.largest, squared), g.largest, squared);
#endif
  // Past the split limit the sum of the parts is too (or NaN): the scalar loop takes them.
  const Factors factors = FactorsOf<kSplitParts>(tr, ti, g.zr, g.zi);
  e = hn::Or(e, hn::Not(hn::Le(hn::Add(factors.sumT, factors.sumZ), c.splitLimit)));
  out.event = hn::And(e, g.active);
  out.step = hn::AndNot(out.event, g.active);
  const M step = out.step;
  const Care stepping{step, unplain};
  const auto product = [&](auto how) HWY_ATTR __attribute__((always_inline)) {
    constexpr Products kHow = decltype(how)::value;
    out.zr = Add(Sub(Mul<kHow>(tr, g.zr, stepping), Mul<kHow>(ti, g.zi, stepping), stepping), g.cr, stepping);
    out.zi = Add(Add(Mul<kHow>(tr, g.zi, stepping), Mul<kHow>(ti, g.zr, stepping), stepping), g.ci, stepping);
  };
#if HWY_NATIVE_FMA
  if (ExactProducts(factors, step)) {
    product(std::integral_constant<Products, Products::kFused>());
  } else {
    product(std::integral_constant<Products, Products::kSplit>());
  }
#else
  product(std::integral_constant<Products, Products::kSplit>());
#endif
  return out;
}

template <typename T>
void PerturbBatch(const MultiDoubleBatch<T>& batch) {
  constexpr size_t N = sizeof(T) / sizeof(double);
  const D d;
  const hn::RebindToSigned<D> di;
  const size_t lanes = hn::Lanes(d);
  constexpr double kSquareFloor = std::numeric_limits<double>::min() / std::numeric_limits<double>::epsilon();
  // QD's split rescales parts beyond this; the lanes hand such a pass to the scalar loop.
  constexpr double kSplitLimit = 6.69692879491417e+299;

  Lanes<N> s;
  int next = 0;
  // Lane l takes the batch's next pixel, or rests at m = 0 when there is none.
  const auto start = [&](size_t l) {
    for (size_t k = 0; k < N; ++k) s.zr[k][l] = s.zi[k][l] = s.cr[k][l] = s.ci[k][l] = 0;
    s.dr[l] = s.di[l] = s.largest[l] = 0;
    s.m[l] = s.n[l] = 0;
    s.pixel[l] = -1;
    if (next == batch.count) return;
    SetLane(batch.cr[next], s.cr, l);
    SetLane(batch.ci[next], s.ci, l);
    s.pixel[l] = next++;
  };
  for (size_t l = 0; l < lanes; ++l) start(l);

  // Read through a volatile so that the compiler keeps 2 x as a product and does not make it
  // x + x, a sum, which would crowd the units that add.
  volatile double kTwo = 2.0;
  const StepConstants constants{hn::Set(d, kTwo), hn::Set(d, 4.0), hn::Set(d, kSquareFloor), hn::Set(d, kSplitLimit),
                                hn::Set(d, batch.unit)};
  const VI one = hn::Set(di, 1);
  for (;;) {
    Group<N> g;
    g.zr = LoadMulti(s.zr);
    g.zi = LoadMulti(s.zi);
    g.cr = LoadMulti(s.cr);
    g.ci = LoadMulti(s.ci);
    g.dr = hn::Load(d, s.dr);
    g.di = hn::Load(d, s.di);
    g.largest = hn::Load(d, s.largest);
    const VI m = hn::Load(di, s.m), n = hn::Load(di, s.n);
    g.active = hn::RebindMask(d, hn::Gt(hn::Load(di, s.pixel), hn::Set(di, -1)));
    if (hn::AllFalse(d, g.active)) return;
    // The steps before an active lane reaches the orbit's end or the limit, which the lanes
    // count for all instead of testing each lane's m and n at every step.
    int64_t steps = std::numeric_limits<int64_t>::max();
    for (size_t l = 0; l < lanes; ++l) {
      if (s.pixel[l] >= 0) steps = std::min(steps, std::min<int64_t>(batch.limit - s.n[l], batch.last - s.m[l]));
    }
    const M atEnd = hn::And(g.active, hn::RebindMask(d, hn::Or(hn::Not(hn::Gt(hn::Set(di, batch.limit), hn::Add(n, hn::Set(di, steps)))),
                                                         hn::Eq(hn::Add(m, hn::Set(di, steps)), hn::Set(di, batch.last)))));
    const VI stride = hn::IfThenElse(hn::RebindMask(di, g.active), one, hn::Zero(di));
    OrbitRows<N> orbit;
    orbit.Start(batch.parts, m, stride);
    int64_t taken = 0;  // the plain steps of every active lane so far
    M event, step;
    for (;; ++taken) {
      Multi<N> bigR, bigI;
      orbit.Load(bigR, bigI);
      Stepped<N> y;
      if (N == 4) {
        // A quad-double step assumes each renormalisation's plain case, which nearly every
        // one has, and is done again with each finding its case where one had not.
        M unplain = hn::FirstN(d, 0);
        y = StepOf(g, bigR, bigI, taken == steps, atEnd, constants, &unplain);
        if (HWY_UNLIKELY(!hn::AllFalse(d, unplain))) y = StepOf(g, bigR, bigI, taken == steps, atEnd, constants, nullptr);
      } else {
        y = StepOf(g, bigR, bigI, taken == steps, atEnd, constants, nullptr);
      }
      if (!hn::AllFalse(d, y.event)) {
        g.zr = Select(y.step, y.zr, g.zr);
        g.zi = Select(y.step, y.zi, g.zi);
        g.dr = hn::IfThenElse(y.step, y.dr, g.dr);
        g.di = hn::IfThenElse(y.step, y.di, g.di);
        g.largest = hn::IfThenElse(y.step, y.largest, g.largest);
        event = y.event;
        step = y.step;
        break;
      }
      // Every active lane stepped, so its values and the orbit's rows move on without
      // waiting for this step's tests; a resting lane's values are never read.
      g.zr = y.zr;
      g.zi = y.zi;
      g.dr = y.dr;
      g.di = y.di;
      g.largest = y.largest;
      orbit.Next();
    }
    const VI moved = hn::Add(hn::Mul(stride, hn::Set(di, taken)),
                             hn::IfThenElse(hn::RebindMask(di, step), one, hn::Zero(di)));
    StoreMulti(g.zr, s.zr);
    StoreMulti(g.zi, s.zi);
    hn::Store(g.dr, d, s.dr);
    hn::Store(g.di, d, s.di);
    hn::Store(g.largest, d, s.largest);
    hn::Store(hn::Add(m, moved), di, s.m);
    hn::Store(hn::Add(n, moved), di, s.n);
    HWY_ALIGN uint8_t events[kMaxLanes];
    hn::StoreMaskBits(d, event, events);
    for (size_t l = 0; l < lanes; ++l) {
      if ((events[l / 8] >> (l % 8) & 1) == 0) continue;
      multi_pixel::MultiState<T> pixel{ScalarOf<T>(s.zr, l), ScalarOf<T>(s.zi, l), ScalarOf<T>(s.cr, l),
                                       ScalarOf<T>(s.ci, l), s.dr[l], s.di[l], s.largest[l],
                                       static_cast<int>(s.m[l]), s.n[l], static_cast<int>(s.pixel[l])};
      multi_pixel::MultiResult<T> result;
      if (multi_pixel::AdvanceMulti(batch.orbit, batch.last, batch.limit, batch.unit, pixel, result)) {
        batch.results[s.pixel[l]] = result;
        start(l);
        continue;
      }
      SetLane(pixel.zr, s.zr, l);
      SetLane(pixel.zi, s.zi, l);
      s.dr[l] = pixel.dr;
      s.di[l] = pixel.di;
      s.largest[l] = pixel.maxSquared;
      s.m[l] = pixel.m;
      s.n[l] = pixel.n;
    }
  }
}

void PerturbDoubleDouble(const MultiDoubleBatch<dd_real>& batch) { PerturbBatch(batch); }
void PerturbQuadDouble(const MultiDoubleBatch<qd_real>& batch) { PerturbBatch(batch); }

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

void RenormaliseSets(const double* in, double* out, uint8_t* offPlain, size_t count, bool assumePlain) {
  const D d;
  const size_t lanes = hn::Lanes(d);
  for (size_t first = 0; first < count; first += lanes) {
    HWY_ALIGN double parts[5][kMaxLanes] = {};
    const size_t here = count - first < lanes ? count - first : lanes;
    for (size_t l = 0; l < here; ++l) {
      for (size_t k = 0; k < 5; ++k) parts[k][l] = in[5 * (first + l) + k];
    }
    M unplain = hn::FirstN(d, 0);
    const Care care{hn::FirstN(d, here), assumePlain ? &unplain : nullptr};
    const Multi<4> sum = Renorm(hn::Load(d, parts[0]), hn::Load(d, parts[1]), hn::Load(d, parts[2]),
                                hn::Load(d, parts[3]), hn::Load(d, parts[4]), care);
    HWY_ALIGN double result[5][kMaxLanes];
    for (size_t k = 0; k < 4; ++k) hn::Store(sum.x[k], d, result[k]);
    hn::Store(hn::IfThenElseZero(unplain, hn::Set(d, 1.0)), d, result[4]);
    for (size_t l = 0; l < here; ++l) {
      for (size_t k = 0; k < 4; ++k) out[4 * (first + l) + k] = result[k][l];
      offPlain[first + l] = result[4][l] != 0 ? 1 : 0;
    }
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace multi_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace multi_lanes {
HWY_EXPORT(PerturbDoubleDouble);
HWY_EXPORT(PerturbQuadDouble);
HWY_EXPORT(TargetName);
HWY_EXPORT(RenormaliseSets);
}  // namespace multi_lanes

void PerturbMultiDoubleLanes(const MultiDoubleBatch<dd_real>& batch) {
  HWY_DYNAMIC_DISPATCH(multi_lanes::PerturbDoubleDouble)(batch);
}

void PerturbMultiDoubleLanes(const MultiDoubleBatch<qd_real>& batch) {
  HWY_DYNAMIC_DISPATCH(multi_lanes::PerturbQuadDouble)(batch);
}

const char* MultiDoubleLaneTargetName() { return HWY_DYNAMIC_DISPATCH(multi_lanes::TargetName)(); }

void RenormaliseInLanes(const double* in, double* out, uint8_t* offPlain, size_t count, bool assumePlain) {
  HWY_DYNAMIC_DISPATCH(multi_lanes::RenormaliseSets)(in, out, offPlain, count, assumePlain);
}
#endif  // HWY_ONCE
