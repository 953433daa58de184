// The deep engine's state, its advance, its probe and its view changes.

#include "engine/deep_model.h"

#include <mpfr.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "deep/big_float.h"
#include "deep/decimal.h"
#include "deep/perturb_pixel.h"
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
// lines from the reference: span * (index - size / 2 + offset) / size, exact in long double.
long double ExactOffset(long double span, int index, int size, long double offset) {
  return span * (static_cast<long double>(index - size / 2) + offset) / static_cast<long double>(size);
}

// A pixel's certification, as slopes.iterCount holds it.
constexpr int32_t kCertain = 0;     // every count so far certain (CountIsCertain)
constexpr int32_t kUnchecked = -1;  // its path is not certain, and the ladder has not seen it since
// Above kCertain: its path is not certain, its perturbed orbit goes on, and the ladder
// found it alive to state - 1. Below kUnchecked: its perturbed orbit escaped where the
// ladder found it alive to -2 - state; the ladder alone moves it on.
int32_t FoundAliveTo(int limit) { return limit + 1; }
int32_t LadderAliveTo(int limit) { return -2 - limit; }
int CheckedTo(int32_t state) { return state > kCertain ? state - 1 : -2 - state; }
bool LadderOwned(int32_t state) { return state < kUnchecked; }
// Depths beyond this are certified to it: the states above must not overflow.
constexpr int kDeepestCheck = INT_MAX - 2;
// Certify extends the orbit this many values at a time between looks at the clock: some
// 0.1 ms of MPFR at the bits of 1e-100.
constexpr int kExtensionPiece = 256;
// How often a ladder being built looks whether it is still wanted.
constexpr std::chrono::milliseconds kDroppedLook{5};
// The longest a call of Certify waits for its ladder: longer than any build takes, and
// far from the clock's range.
constexpr double kLongestWait = 1e6;

// A largest |D'|^2 below which every pixel whose offset has modulus at most largest is
// certain: CountIsCertain's bound solved for it, less a margin far above its roundings.
long double SafeSquared(long double unitRoundoff, long double largest, long referenceBits, long double unit) {
  const long double error =
      unitRoundoff * largest + std::ldexp(1.0L, static_cast<int>(std::max(-30000L, 3 - referenceBits)));
  const long double root = kCertainBound * unit / error;
  return root * root * (1 - 0x1p-20L);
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
      deltas(width, height, 0, 0, spanRe, spanIm),
      slopes(width, height, 0, 0, spanRe, spanIm),
      peaks(width, height, 0, 0, spanRe, spanIm) {
  MoveReference(centre);
  MapOffsets();
}

template <typename T>
size_t DeepModel<T>::BytesPerPixel() {
  // Four engines' z, counts, alive and dirty.
  return 4 * (2 * sizeof(T) + sizeof(int32_t) + 2);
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
  DropLadder();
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
bool DeepModel<T>::ExtendReferenceUntil(int limit, std::chrono::steady_clock::time_point deadline) {
  do {
    if (orbit_.Length() > limit || iterator_->Escaped()) return true;
    const int reached = orbit_.Length() - 1;
    ExtendReference(limit - reached > kExtensionPiece ? reached + kExtensionPiece : limit);
  } while (std::chrono::steady_clock::now() < deadline);
  return orbit_.Length() > limit || iterator_->Escaped();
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
long double DeepModel<T>::LargestOffsetNow() const {
  const auto farthest = [](long double span, int size, long double offset) {
    return std::max(std::fabs(ExactOffset(span, 0, size, offset)), std::fabs(ExactOffset(span, size - 1, size, offset)));
  };
  return std::hypot(farthest(picture.spanRe, picture.width, offsetRe_),
                    farthest(picture.spanIm, picture.height, offsetIm_));
}

template <typename T>
const SkipTable<T>& DeepModel<T>::Skips() {
  if (!skips_ || skipsLength_ != orbit_.Length()) {
    skips_.reset();
    skips_ = std::make_unique<SkipTable<T>>(orbitT_.data(), orbit_.Length(), static_cast<T>(LargestOffsetNow()));
    skipsLength_ = orbit_.Length();
  }
  return *skips_;
}

template <typename T>
long double DeepModel<T>::DerivativeUnitNow() const {
  DeepFrame frame;
  frame.width = picture.width;
  frame.height = picture.height;
  frame.spanRe = picture.spanRe;
  frame.spanIm = picture.spanIm;
  return DerivativeUnit(frame);
}

template <typename T>
void DeepModel<T>::MapOffsets() {
  offsetsRe_.resize(static_cast<size_t>(deltas.width));
  offsetsIm_.resize(static_cast<size_t>(deltas.height));
  rowSafe_.resize(static_cast<size_t>(deltas.height));
  rowLargest_.resize(static_cast<size_t>(deltas.height));
  for (int k = 0; k < deltas.width; ++k) {
    offsetsRe_[k] = ExactOffset(picture.spanRe, k, deltas.width, offsetRe_);
    deltas.cRe[k] = static_cast<T>(offsetsRe_[k]);
  }
  const long double widest = std::max(std::fabs(offsetsRe_.front()), std::fabs(offsetsRe_.back()));
  const long double unit = DerivativeUnitNow();
  for (int r = 0; r < deltas.height; ++r) {
    offsetsIm_[r] = ExactOffset(picture.spanIm, r, deltas.height, offsetIm_);
    deltas.cIm[r] = static_cast<T>(offsetsIm_[r]);
    rowLargest_[r] = std::hypot(widest, offsetsIm_[r]);
    rowSafe_[r] = static_cast<T>(SafeSquared(kCertaintyRoundoff<T>, rowLargest_[r], bits_, unit));
  }
  // Offsets moved with the pixels: a table built for other offsets may not cover them.
  skips_.reset();
  DropLadder();
}

template <typename T>
T DeepModel<T>::RowSafe(int row, long long limit, long double unit) const {
  if (limit <= kMeasuredSteps) return rowSafe_[row];
  // The margin grown to the limit's is at least that of every count the pass can give.
  return static_cast<T>(
      SafeSquared(RoundoffAtCount(kCertaintyRoundoff<T>, limit), rowLargest_[row], bits_, unit));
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
  slopes.Clear();
  peaks.Clear();
  MapOffsets();
  unchecked_ = false;
  recheckAt_ = INT_MAX;
  restedAt_ = -1;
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
  picture.spanRe = deltas.spanRe = slopes.spanRe = peaks.spanRe = spanRe;
  picture.spanIm = deltas.spanIm = slopes.spanIm = peaks.spanIm = spanIm;
  const bool sameReference = centre.re == reference_.re && centre.im == reference_.im;
  if (!sameReference || BitsNeeded() > bits_) MoveReference(centre);
  offsetRe_ = 0;
  offsetIm_ = 0;
  RestartPixels();
}

template <typename T>
__attribute__((always_inline)) inline bool DeepModel<T>::Advance(int i, int column, int row,
                                                                 const SkipTable<T>* skips, T unit, T safe,
                                                                 int limit) {
  deep_pixel::PixelState<T> s;
  s.zr = deltas.zRe[i];
  s.zi = deltas.zIm[i];
  s.m = deltas.iterCount[i];
  s.n = picture.iterCount[i];
  s.d.dr = slopes.zRe[i];
  s.d.di = slopes.zIm[i];
  // The largest goes on from the orbit's earlier advances, so the count is judged on the
  // whole orbit's, as one advance to it would judge it.
  s.d.maxSquared = peaks.zRe[i];
  deep_pixel::PixelResult<T> result;
  while (!deep_pixel::AdvancePixel<T, true>(orbitT_.data(), orbit_.Length() - 1, skips, deltas.cRe[column],
                                            deltas.cIm[row], limit, unit, s, result)) {
  }
  const bool escaped = result.count >= 0;
  deltas.zRe[i] = s.zr;
  deltas.zIm[i] = s.zi;
  deltas.iterCount[i] = s.m;
  picture.iterCount[i] = static_cast<int32_t>(s.n);
  picture.zRe[i] = result.zr;
  picture.zIm[i] = result.zi;
  slopes.zRe[i] = s.d.dr;
  slopes.zIm[i] = s.d.di;
  peaks.zRe[i] = s.d.maxSquared;
  if (escaped) picture.alive[i] = slopes.alive[i] = 0;
  int32_t& state = slopes.iterCount[i];
  if (state == kCertain) {
    // The full test only where the row's threshold cannot vouch (NaN included).
    if (s.d.maxSquared < safe ||
        CountIsCertain(s.d.maxSquared, kCertaintyRoundoff<T>, StepsTaken(result.count, limit), offsetsRe_[column],
                       offsetsIm_[row], bits_, unit)) {
      return false;
    }
    state = kUnchecked;
    return true;
  }
  // An uncertain path that ended: its count is the ladder's to find.
  if (escaped && state != kUnchecked) {
    state = kUnchecked;
    return true;
  }
  return false;
}

template <typename T>
void DeepModel<T>::Step() {
  // Every due pixel is at most at curIter and reads Z(m + 1) with m at most its count.
  if (picture.curIter < INT_MAX - 1) ExtendReference(std::max(0, picture.curIter + 1));
  // The sensitivity is checked as the orbit doubles, so its cost stays a share of the
  // orbit's, and once more on the orbit that has ended.
  if (orbit_.Length() >= 2 * std::max(trustedLength_, 64) || (iterator_->Escaped() && orbit_.Length() != trustedLength_)) {
    TrustReference();
  }
  const int width = picture.width;
  const int curIter = picture.curIter;
  const long double unitNow = DerivativeUnitNow();
  const T unit = static_cast<T>(unitNow);
  bool unchecked = false;
  // One perturbed step costs about what a view change does per pixel: small views step
  // on the calling thread, where waking the team would cost more than the work.
#pragma omp parallel num_threads(ViewChangeTeam(picture.PixelCount())) reduction(|| : unchecked)
  ThreadRows(picture.height, omp_get_num_threads(), omp_get_thread_num()).ForEach([&](int row) {
    // Each pixel steps to its count + 1, at most curIter + 1.
    const T safe = RowSafe(row, static_cast<long long>(curIter) + 1, unitNow);
    for (int i = row * width, end = i + width; i < end; ++i) {
      const int count = picture.iterCount[i];
      if (!picture.alive[i] || count > curIter || LadderOwned(slopes.iterCount[i])) continue;
      if (Advance(i, i - row * width, row, nullptr, unit, safe, count + 1)) unchecked = true;
    }
  });
  if (unchecked) unchecked_ = true;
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
  const SkipTable<T>* skips = skips_.get();
  const int width = picture.width;
  const long double unitNow = DerivativeUnitNow();
  const T unit = static_cast<T>(unitNow);
  bool unchecked = false;
  // Rows differ wildly in cost, so they are handed out one at a time.
#pragma omp parallel for num_threads(std::min(TeamSize(), endRow - firstRow)) schedule(dynamic, 1) \
    reduction(|| : unchecked)
  for (int row = firstRow; row < endRow; ++row) {
    const T safe = RowSafe(row, n, unitNow);
    for (int k = 0; k < width; ++k) {
      const int i = row * width + k;
      if (!picture.alive[i] || picture.iterCount[i] >= n || LadderOwned(slopes.iterCount[i])) continue;
      if (Advance(i, k, row, skips, unit, safe, n)) unchecked = true;
    }
  }
  if (unchecked) unchecked_ = true;
}

template <typename T>
void DeepModel<T>::Settle(int i, int limit, long double unit) {
  const int row = i / picture.width, column = i % picture.width;
  int32_t& state = slopes.iterCount[i];
  const long double dr = slopes.zRe[i], di = slopes.zIm[i];
  const DirectPixel found =
      ladder_->ladder->Recompute(offsetsRe_[column], offsetsIm_[row], limit, unit, dr * dr + di * di);
  const bool ownPath = picture.alive[i] != 0 && !LadderOwned(state);
  picture.dirty[i] = 1;
  if (found.count < 0 && ownPath) {
    // Alive to the limit, as its own orbit says: that orbit goes on.
    state = FoundAliveTo(limit);
    return;
  }
  picture.iterCount[i] = found.count < 0 ? limit : found.count;
  picture.zRe[i] = static_cast<T>(found.zr);
  picture.zIm[i] = static_cast<T>(found.zi);
  slopes.zRe[i] = static_cast<T>(found.dr);
  slopes.zIm[i] = static_cast<T>(found.di);
  picture.alive[i] = slopes.alive[i] = static_cast<uint8_t>(found.count < 0 ? 1 : 0);
  state = found.count < 0 ? LadderAliveTo(limit) : kCertain;
}

template <typename T>
bool DeepModel<T>::Certify(double seconds, bool atRest) {
  waitsForLadder_ = false;
  const int depth = std::min(std::max(picture.curIter, picture.targetIter), kDeepestCheck);
  if (depth <= 0) return false;
  if (!unchecked_ && depth < recheckAt_ && (!atRest || depth == restedAt_)) return false;
  const auto start = std::chrono::steady_clock::now();
  // Every count rests on the orbit: one that outgrew its bits since it was last checked
  // is computed again, which restarts the pixels, and nothing is left to certify.
  ExtendReference(depth);
  if (TrustReference()) return true;
  // The pixels due, in the order of the picture.
  std::vector<int> due;
  int recheck = INT_MAX;
  const int pixels = picture.PixelCount();
  for (int i = 0; i < pixels; ++i) {
    const int32_t state = slopes.iterCount[i];
    if (state == kCertain) continue;
    if (state == kUnchecked) {
      due.push_back(i);
      continue;
    }
    const int checked = CheckedTo(state);
    const int again = checked > INT_MAX / 2 ? INT_MAX : 2 * checked;
    if (checked < depth && (atRest || depth >= again)) {
      due.push_back(i);
    } else {
      recheck = std::min(recheck, again);
    }
  }
  unchecked_ = false;
  recheckAt_ = due.empty() ? recheck : std::min(recheck, depth > INT_MAX / 2 ? INT_MAX : 2 * depth);
  if (due.empty()) {
    if (atRest) restedAt_ = depth;
    return false;
  }
  // The ladder's orbit (and its multi-double copy, an MPFR iteration of its own) is made
  // for a quarter more than the depth, so a depth that grows a step a frame builds it
  // again only now and then.
  const ReferenceOrbit* built = ladder_ ? &ladder_->orbit : nullptr;
  const bool covered = built != nullptr && (built->Length() > depth || built->Length() < built->iterations + 1);
  // The slice extends the orbit and waits for the ladder within its time; what it leaves,
  // a later call does.
  const double wait = std::min(seconds, kLongestWait);
  const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(std::max(0.0, wait)));
  if (!covered) {
    DropLadder();
    const int ahead = depth > kDeepestCheck - depth / 4 ? kDeepestCheck : depth + depth / 4;
    if (!ExtendReferenceUntil(ahead, deadline)) {
      waitsForLadder_ = true;
      unchecked_ = true;
      return false;
    }
    if (TrustReference()) return true;
    BuildLadder();
  }
  waitsForLadder_ = !LadderReady(deadline);
  if (waitsForLadder_) {
    unchecked_ = true;
    return false;
  }
  const long double unit = DerivativeUnitNow();
  std::atomic<bool> outOfTime{false};
  // Pixels differ wildly in cost (a long double orbit, or MPFR), so they are handed out
  // one at a time; once the time is up no more are begun.
#pragma omp parallel for num_threads(std::max(1, std::min<int>(TeamSize(), static_cast<int>(due.size())))) \
    schedule(dynamic, 1)
  for (size_t j = 0; j < due.size(); ++j) {
    if (outOfTime.load(std::memory_order_relaxed)) continue;
    Settle(due[j], depth, unit);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (spent.count() >= seconds) outOfTime.store(true, std::memory_order_relaxed);
  }
  if (outOfTime.load()) {
    // What was not begun is still marked as it was: the next call looks again.
    unchecked_ = true;
  } else if (atRest) {
    restedAt_ = depth;
  }
  return true;
}

template <typename T>
void DeepModel<T>::BuildLadder() {
  auto build = std::make_shared<LadderBuild>();
  build->orbit = orbit_;
  const long double largest = LargestOffsetNow();
  const long bits = bits_;
  ladder_ = build;
  ladderBuilt_ = std::async(std::launch::async, [build, largest, bits] {
    // The rungs' orbits are made on threads of their own, the multi-double one from now
    // on. This thread waits for them, so that a ladder let go before it is ready is
    // destroyed here (its destructor waits for them too), never on the frame's thread.
    auto ladder = std::make_unique<PixelLadder<T>>(build->orbit, largest, bits);
    ladder->Prepare();
    while (!ladder->WaitReady(std::chrono::steady_clock::now() + kDroppedLook)) {
      if (build->dropped.load(std::memory_order_relaxed)) return;
    }
    build->ladder = std::move(ladder);
  });
}

template <typename T>
void DeepModel<T>::DropLadder() {
  waitsForLadder_ = false;
  if (ladder_) ladder_->dropped.store(true, std::memory_order_relaxed);
  if (ladderBuilt_.valid()) droppedBuilds_.push_back(std::move(ladderBuilt_));
  ladder_.reset();
  const auto ended = [](const std::future<void>& build) {
    return build.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  droppedBuilds_.erase(std::remove_if(droppedBuilds_.begin(), droppedBuilds_.end(), ended), droppedBuilds_.end());
}

template <typename T>
bool DeepModel<T>::LadderReady(std::chrono::steady_clock::time_point deadline) {
  if (ladderBuilt_.valid()) {
    if (ladderBuilt_.wait_until(deadline) != std::future_status::ready) return false;
    std::future<void> built = std::move(ladderBuilt_);
    try {
      built.get();
    } catch (...) {
      // A build that failed leaves no ladder behind.
      ladder_.reset();
      throw;
    }
  }
  return ladder_->ladder->WaitReady(deadline);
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
      // A pixel the ladder moves on has no orbit of its own to follow.
      if (pixel.n >= target || LadderOwned(slopes.iterCount[i])) return;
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
  slopes.Pan(dx, dy);
  peaks.Pan(dx, dy);
  FollowPan();
}

template <typename T>
void DeepModel<T>::PanPixels(int sx, int sy) {
  offsetRe_ += sx;
  offsetIm_ += sy;
  picture.PanPixels(sx, sy);
  deltas.PanPixels(sx, sy);
  slopes.PanPixels(sx, sy);
  peaks.PanPixels(sx, sy);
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
  const int unitBefore = std::ilogb(DerivativeUnitNow());
  picture.Zoom(factor);
  deltas.Zoom(factor);
  slopes.Zoom(factor);
  peaks.Zoom(factor);
  if (rescales) {
    offsetRe_ = factor == 0.5f ? offsetRe_ * 2 : offsetRe_ / 2;
    offsetIm_ = factor == 0.5f ? offsetIm_ * 2 : offsetIm_ / 2;
    // The kept derivatives in the new view's unit: a power of two, so every later step
    // is the unmoved one's scaled to the bit, and their largest squares by its square.
    const int shift = std::ilogb(DerivativeUnitNow()) - unitBefore;
    for (int i = 0, pixels = slopes.PixelCount(); shift != 0 && i < pixels; ++i) {
      slopes.zRe[i] = std::ldexp(slopes.zRe[i], shift);
      slopes.zIm[i] = std::ldexp(slopes.zIm[i], shift);
      peaks.zRe[i] = std::ldexp(peaks.zRe[i], 2 * shift);
    }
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
