// The deep engine's state, its advance, its probe and its view changes.

#include "engine/deep_model.h"

#include <mpfr.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "deep/big_float.h"
#include "deep/decimal.h"
#include "deep/depth.h"
#include "deep/reference.h"
#include "engine/pan_shift.h"
#include "engine/probe.h"
#include "engine/round_robin_rows.h"
#include "engine/team.h"
#include "engine/view_change_team.h"

namespace {

// Bits computed beyond what the depth needs, so that a dive of this many zooms by two
// keeps its reference: computing it again restarts every alive pixel.
constexpr long kHeadroomBits = 32;
// The reference moves once the view's centre is this many views away from it: farther,
// the deltas lose too much of their precision to the offset.
constexpr long double kReachInViews = 1;
// Digits printed beyond the pixel spacing's, so a centre read back lies well within a
// pixel of the one shown.
constexpr int kGuardDigits = 4;
// Long double spacings end near 1e-4951.
constexpr long double kMostDigits = 4960;
// The probe's first reach when no escape is known yet: a fresh view's border escapes
// within a few dozen iterations of most depths.
constexpr int kFirstProbeReach = 64;

long double Spacing(long double spanRe, long double spanIm, int width, int height) {
  return std::min(std::fabs(spanRe) / static_cast<long double>(width),
                  std::fabs(spanIm) / static_cast<long double>(height));
}

// The offset of line index of a view of size lines across span, whose centre lies offset
// lines from the reference: span * (index - size / 2 + offset) / size, rounded once to T.
template <typename T>
T OffsetOf(long double span, int index, int size, long double offset) {
  return static_cast<T>(span * (static_cast<long double>(index - size / 2) + offset) /
                        static_cast<long double>(size));
}

// Keeps pixel i's advanced state: its delta and reference index, its count and full value.
template <typename T>
void KeepAdvanced(MandelModel<T>& picture, MandelModel<T>& deltas, int i, const PerturbedPixel<T>& pixel,
                  const PerturbedValue<T>& value) {
  deltas.zRe[i] = pixel.zr;
  deltas.zIm[i] = pixel.zi;
  deltas.iterCount[i] = pixel.m;
  picture.iterCount[i] = pixel.n;
  picture.zRe[i] = value.re;
  picture.zIm[i] = value.im;
}

// value as fixed-point decimal text with the given digits after the point, without
// trailing zeros.
std::string FixedText(mpfr_srcptr value, int decimals) {
  // Only a view that is not a number has no centre; no key leads there.
  if (!mpfr_number_p(value)) return "0";
  char* printed = nullptr;
  mpfr_asprintf(&printed, "%.*Rf", decimals, value);
  std::string text(printed);
  mpfr_free_str(printed);
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

}  // namespace

template <typename T>
DeepModel<T>::DeepModel(int width, int height, const DecimalPoint& centre, long double centerRe,
                        long double centerIm, long double spanRe, long double spanIm, PixelMemory memory)
    : picture(width, height, centerRe, centerIm, spanRe, spanIm, std::move(memory)),
      deltas(width, height, 0, 0, spanRe, spanIm) {
  MoveReference(centre);
  MapOffsets();
}

template <typename T>
size_t DeepModel<T>::BytesPerPixel() {
  // Two engines' z, counts, alive and dirty.
  return 2 * (2 * sizeof(T) + sizeof(int32_t) + 2);
}

template <typename T>
long DeepModel<T>::BitsNeeded() const {
  const long double magnitude = std::max(std::fabs(picture.centerRe), std::fabs(picture.centerIm));
  return ::ReferenceBits(Spacing(picture.spanRe, picture.spanIm, picture.width, picture.height), magnitude);
}

template <typename T>
bool DeepModel<T>::FarFromReference() const {
  return !(std::fabs(offsetRe_) <= kReachInViews * picture.width &&
           std::fabs(offsetIm_) <= kReachInViews * picture.height);
}

template <typename T>
void DeepModel<T>::MoveReference(const DecimalPoint& centre, long minBits) {
  reference_ = centre;
  bits_ = std::max(BitsNeeded() + kHeadroomBits, minBits);
  trustedLength_ = 0;
  offsetRe_ = 0;
  offsetIm_ = 0;
  orbit_ = ReferenceOrbit();
  orbit_.centerRe = centre.re;
  orbit_.centerIm = centre.im;
  orbit_.bits = bits_;
  orbitT_.clear();
  skips_.reset();
  skipsLength_ = 0;
  iterator_ = std::make_unique<ReferenceIterator>(centre.re, centre.im, bits_);
  ExtendReference(0);
}

template <typename T>
void DeepModel<T>::ExtendReference(int limit) {
  const int before = orbit_.Length();
  while (iterator_->Extend(orbit_, limit, INT_MAX)) {
  }
  orbit_.iterations = std::max(orbit_.iterations, limit);
  for (int m = before; m < orbit_.Length(); ++m) {
    orbitT_.push_back(static_cast<T>(orbit_.re[static_cast<size_t>(m)]));
    orbitT_.push_back(static_cast<T>(orbit_.im[static_cast<size_t>(m)]));
  }
}

template <typename T>
bool DeepModel<T>::TrustReference() {
  if (orbit_.Length() == trustedLength_) return false;
  trustedLength_ = orbit_.Length();
  const long needed = BitsForSensitivity(Log2Sensitivity(orbit_));
  if (needed <= bits_) return false;
  const int length = orbit_.Length() - 1;
  const int target = std::max(picture.targetIter, picture.curIter);
  MoveReference(reference_, needed + kHeadroomBits);
  RestartPixels();
  picture.targetIter = target;
  ExtendReference(length);
  trustedLength_ = orbit_.Length();
  return true;
}

template <typename T>
const SkipTable<T>& DeepModel<T>::Skips() {
  if (!skips_ || skipsLength_ != orbit_.Length()) {
    // The largest offset of any pixel: the view's corners, farthest from the reference.
    const auto farthest = [](long double span, int size, long double offset) {
      const long double first = span * (static_cast<long double>(0 - size / 2) + offset) / size;
      const long double last = span * (static_cast<long double>(size - 1 - size / 2) + offset) / size;
      return std::max(std::fabs(first), std::fabs(last));
    };
    const long double cMax = std::hypot(farthest(picture.spanRe, picture.width, offsetRe_),
                                        farthest(picture.spanIm, picture.height, offsetIm_));
    skips_.reset();
    skips_ = std::make_unique<SkipTable<T>>(orbitT_.data(), orbit_.Length(), static_cast<T>(cMax));
    skipsLength_ = orbit_.Length();
  }
  return *skips_;
}

template <typename T>
void DeepModel<T>::MapOffsets() {
  for (int r = 0; r < deltas.height; ++r) deltas.cIm[r] = OffsetOf<T>(picture.spanIm, r, deltas.height, offsetIm_);
  for (int k = 0; k < deltas.width; ++k) deltas.cRe[k] = OffsetOf<T>(picture.spanRe, k, deltas.width, offsetRe_);
  // Offsets moved with the pixels: a table built for other offsets may not cover them.
  skips_.reset();
}

template <typename T>
DecimalPoint DeepModel<T>::Centre() const {
  const long double spacing = Spacing(picture.spanRe, picture.spanIm, picture.width, picture.height);
  if (offsetRe_ == 0 && offsetIm_ == 0) return reference_;
  // Digits down to the spacing's, for any spacing the explorer can reach.
  const long double digits = std::ceil(-std::log10(spacing));
  const int decimals =
      std::isfinite(digits) ? static_cast<int>(std::clamp(digits, 0.0L, kMostDigits)) + kGuardDigits : kGuardDigits;
  const long bits = bits_ + 64;
  const auto along = [&](const std::string& text, long double span, int size, long double offset) {
    BigFloat value(bits), step(bits);
    ParseDecimal(text, value);
    mpfr_set_ld(step.get(), span, MPFR_RNDN);
    BigFloat lines(bits);
    mpfr_set_ld(lines.get(), offset, MPFR_RNDN);
    mpfr_mul(step.get(), step.get(), lines.get(), MPFR_RNDN);
    mpfr_div_si(step.get(), step.get(), size, MPFR_RNDN);
    mpfr_add(value.get(), value.get(), step.get(), MPFR_RNDN);
    return FixedText(value.get(), decimals);
  };
  return DecimalPoint{along(reference_.re, picture.spanRe, picture.width, offsetRe_),
                      along(reference_.im, picture.spanIm, picture.height, offsetIm_)};
}

template <typename T>
void DeepModel<T>::RestartPixels() {
  picture.Clear();
  deltas.Clear();
  MapOffsets();
}

template <typename T>
void DeepModel<T>::Clear() {
  if (offsetRe_ != 0 || offsetIm_ != 0 || BitsNeeded() > bits_) MoveReference(Centre());
  RestartPixels();
}

template <typename T>
void DeepModel<T>::SetView(const DecimalPoint& centre, long double centerRe, long double centerIm,
                           long double spanRe, long double spanIm) {
  picture.centerRe = centerRe;
  picture.centerIm = centerIm;
  picture.spanRe = deltas.spanRe = spanRe;
  picture.spanIm = deltas.spanIm = spanIm;
  const bool sameReference = centre.re == reference_.re && centre.im == reference_.im;
  if (!sameReference || BitsNeeded() > bits_) MoveReference(centre);
  offsetRe_ = 0;
  offsetIm_ = 0;
  RestartPixels();
}

template <typename T>
void DeepModel<T>::Step() {
  // Every due pixel is at most at curIter and reads Z(m + 1) with m at most its count.
  if (picture.curIter < INT_MAX - 1) ExtendReference(std::max(0, picture.curIter + 1));
  // The sensitivity is checked as the orbit doubles, so its cost stays a share of the orbit's.
  if (orbit_.Length() >= 2 * std::max(trustedLength_, 64)) TrustReference();
  const T* orbit = orbitT_.data();
  const int last = orbit_.Length() - 1;
  const int width = picture.width;
  const int curIter = picture.curIter;
  // One perturbed step costs about what a view change does per pixel: small views step
  // on the calling thread, where waking the team would cost more than the work.
#pragma omp parallel num_threads(ViewChangeTeam(picture.PixelCount()))
  ThreadRows(picture.height, omp_get_num_threads(), omp_get_thread_num()).ForEach([&](int row) {
    const T ci = deltas.cIm[row];
    for (int i = row * width, end = i + width; i < end; ++i) {
      const int count = picture.iterCount[i];
      if (!picture.alive[i] || count > curIter) continue;
      PerturbedPixel<T> pixel{deltas.zRe[i], deltas.zIm[i], deltas.iterCount[i], count};
      const PerturbedValue<T> value =
          AdvancePerturbed<T>(orbit, last, nullptr, deltas.cRe[i - row * width], ci, pixel, count + 1);
      if (value.escaped) {
        picture.alive[i] = 0;
        continue;
      }
      KeepAdvanced(picture, deltas, i, pixel, value);
    }
  });
  if (picture.targetIter <= picture.curIter) picture.targetIter = 0;
  if (picture.curIter < INT_MAX) ++picture.curIter;
}

template <typename T>
void DeepModel<T>::Jump(int n) {
  PrepareJump(n);
  JumpBand(n, 0, picture.height);
  picture.curIter = n;
}

template <typename T>
void DeepModel<T>::PrepareJump(int n) {
  if (n > 0) ExtendReference(n);
  TrustReference();
  Skips();
}

template <typename T>
void DeepModel<T>::JumpBand(int n, int firstRow, int endRow) {
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, picture.height);
  if (firstRow >= endRow) return;
  PrepareJump(n);
  const SkipTable<T>& skips = *skips_;
  const T* orbit = orbitT_.data();
  const int last = orbit_.Length() - 1;
  const int width = picture.width;
  // Rows differ wildly in cost, so they are handed out one at a time.
#pragma omp parallel for num_threads(std::min(TeamSize(), endRow - firstRow)) schedule(dynamic, 1)
  for (int row = firstRow; row < endRow; ++row) {
    const T ci = deltas.cIm[row];
    for (int k = 0; k < width; ++k) {
      const int i = row * width + k;
      const int count = picture.iterCount[i];
      if (!picture.alive[i] || count >= n) continue;
      PerturbedPixel<T> pixel{deltas.zRe[i], deltas.zIm[i], deltas.iterCount[i], count};
      const PerturbedValue<T> value = AdvancePerturbed(orbit, last, &skips, deltas.cRe[k], ci, pixel, n);
      if (value.escaped) picture.alive[i] = 0;
      KeepAdvanced(picture, deltas, i, pixel, value);
    }
  }
}

template <typename T>
int DeepModel<T>::GetVisIter(int limit) {
  int best = limit;
  const int pixels = picture.PixelCount();
  for (int i = 0; i < pixels; ++i) {
    if (picture.alive[i] == 0 && picture.iterCount[i] < best) best = picture.iterCount[i];
  }
  if (best <= 0) return best == limit ? 0 : best;
  const int width = picture.width, height = picture.height;
  // The border is probed to a reach that doubles until an escape is seen: the reference
  // grows only about as far as the answer, where probing straight to best would extend it
  // (and, on an orbit that never escapes, raise its bits) all the way to the limit when
  // nothing has escaped yet. An escape found within a reach is the lowest beyond it too.
  for (int reach = std::min(best, kFirstProbeReach);; reach = std::min(best, 2 * reach)) {
    ExtendReference(reach);
    // A reference computed again restarts every pixel: no escape is known any more.
    if (TrustReference()) best = limit;
    const SkipTable<T>& skips = Skips();
    const int last = orbit_.Length() - 1;
    bool escaped = false;
    const auto probe = [&](int row, int column) {
      const int i = row * width + column;
      PerturbedPixel<T> pixel{deltas.zRe[i], deltas.zIm[i], deltas.iterCount[i], picture.iterCount[i]};
      const int target = std::min(best, reach);
      if (pixel.n >= target) return;
      const PerturbedValue<T> value =
          AdvancePerturbed(orbitT_.data(), last, &skips, deltas.cRe[column], deltas.cIm[row], pixel, target);
      if (value.escaped) {
        best = pixel.n;
        escaped = true;
      }
    };
    // The border, sampled as the engine's own probe samples it.
    ForEachProbedPixel(width, height, probe);
    if (escaped || reach >= best) break;
  }
  return best == limit ? 0 : best;
}

template <typename T>
void DeepModel<T>::Pan(float dx, float dy) {
  // The content moves by the engines' own whole-pixel shift, so every kept pixel's offset
  // from the reference is unchanged.
  const auto moved = [](float fraction, int size) {
    const AxisShift shift = ShiftFor(fraction, size);
    return shift.keepsNothing ? static_cast<long double>(shift.fraction) * size
                              : static_cast<long double>(shift.pixels);
  };
  offsetRe_ += moved(dx, picture.width);
  offsetIm_ += moved(dy, picture.height);
  picture.Pan(dx, dy);
  deltas.Pan(dx, dy);
  FollowPan();
}

template <typename T>
void DeepModel<T>::PanPixels(int sx, int sy) {
  offsetRe_ += sx;
  offsetIm_ += sy;
  picture.PanPixels(sx, sy);
  deltas.PanPixels(sx, sy);
  FollowPan();
}

template <typename T>
void DeepModel<T>::FollowPan() {
  const DecimalPoint centre = Centre();
  // The long double view is the rounding of the exact centre, not the engines' sum.
  picture.centerRe = std::strtold(centre.re.c_str(), nullptr);
  picture.centerIm = std::strtold(centre.im.c_str(), nullptr);
  if (FarFromReference()) {
    const int target = picture.targetIter;
    MoveReference(centre);
    RestartPixels();
    picture.targetIter = target;
    picture.forceRepaint = 1;
    return;
  }
  MapOffsets();
}

template <typename T>
void DeepModel<T>::Zoom(float factor) {
  // A zoom keeps the centre: taken before the offsets change their unit.
  const DecimalPoint centre = Centre();
  const bool rescales = picture.ZoomKeepsWork(factor);
  picture.Zoom(factor);
  deltas.Zoom(factor);
  if (rescales) {
    offsetRe_ = factor == 0.5f ? offsetRe_ * 2 : offsetRe_ / 2;
    offsetIm_ = factor == 0.5f ? offsetIm_ * 2 : offsetIm_ / 2;
  }
  // Zooming in keeps only escaped pixels, and the other paths restart every pixel: none
  // needs the orbit, so the reference moves to the centre (at the bits the depth needs)
  // at no cost in work. Any other factor leaves the offsets in the old pixels' unit, so
  // the reference always moves then.
  const bool keepsAlive = rescales && factor == 2.0f;
  if (!keepsAlive && (offsetRe_ != 0 || offsetIm_ != 0 || BitsNeeded() > bits_)) MoveReference(centre);
  MapOffsets();
}

template class DeepModel<double>;
template class DeepModel<long double>;
