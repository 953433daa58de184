/*
 * Routes every call to whichever engine the precision letter names, through one generic
 * dispatcher, WithEngine. Most calls first run SetPrecision('0'), which copies the live engine's
 * view into pos and centre, works out the letter that view needs and, when it differs, releases
 * the old engine and builds another from those two members. Engines move their own view in Zoom
 * and Pan, so pos may lag behind until the next re-selection, and GetPos and GetCentre ask the
 * engine first. Where hardware and deep engines differ, small overloaded helpers such as PictureOf
 * and JumpBandOf hide it from the dispatcher's lambdas.
 */
#include "model/abstract_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "deep/depth.h"
#include "model/precision.h"
#include "model/view_text.h"
#include "render/palette.h"

namespace {

// Deeper, the pixels' offsets would lose bits to long double's subnormal range.
constexpr long double kDeepestSpacing = 1e-4900L;

// The deep engine's delta type follows the pixel spacing.
bool DeepDeltasAreLong(const Position& view, int width, int height) {
  return DeltaTypeFor(PixelSpacing(view, width, height)) == DeltaType::kLongDouble;
}

// The centre that pos holds, as text that reads back as exactly it.
DecimalPoint TextOf(const Position& view) { return {ExactNumber(view.centerRe), ExactNumber(view.centerIm)}; }

// Whether text reads back as value: the exact centre still belongs to the view.
bool Rounds(const std::string& text, long double value) {
  // The text may hold far more digits than value: with a 64-bit mantissa, 0.5 followed by thirty
  // zeros and a 1 still reads back as 0.5 and is kept. Empty text is ruled out first because
  // strtold returns 0 for it, which would match a centre of 0. A NaN value equals nothing, so its
  // text is always replaced.
  return !text.empty() && std::strtold(text.c_str(), nullptr) == value;
}

}  // namespace

AbstractModel::AbstractModel(int width_, int height_, Position pos_)
    : AbstractModel(width_, height_, pos_, TextOf(pos_)) {}

AbstractModel::AbstractModel(int width_, int height_, Position pos_, DecimalPoint exactCentre)
    : floatModel(nullptr),
      doubleModel(nullptr),
      longDoubleModel(nullptr),
      deepDoubleModel(nullptr),
      deepLongDoubleModel(nullptr),
      precision('0'),
      floatBits(kFloatBits),
      doubleBits(kDoubleBits),
      width(width_),
      height(height_),
      pos(pos_),
      centre(std::move(exactCentre)) {
  // No engine is live yet, so GetPos returns pos itself, and FollowCentre keeps exactCentre only
  // if it rounds to pos. There is no remembered view either, so a failed allocation is thrown to
  // whoever constructs the facade.
  SetPrecision('0', width, height);
}

bool AbstractModel::NeedsDeep(int width_, int height_, const Position& view) {
  // A view that is not finite, or too deep for the deltas, stays with long double.
  const long double spacing = PixelSpacing(view, width_, height_);
  const long double magnitude = std::fmax(std::fabs(view.centerRe), std::fabs(view.centerIm));
  // A spacing of 0 also fails the last test, so such a view never asks for the deep engine.
  if (!std::isfinite(magnitude) || !std::isfinite(spacing) || !(spacing >= kDeepestSpacing)) return false;
  // Being static, this cannot see floatBits and doubleBits: changing those members moves the
  // choice among the hardware letters, not the choice of the deep engine.
  return PrecisionFor(PrecisionRule::kWindow, view, width_, height_) == Precision::kDeep;
}

AbstractModel::~AbstractModel() { ReleaseEngine(); }

char AbstractModel::GetPrecisionRequirement(int width_, int height_, Position view) {
  // The hardware engines' letters; the deep engine is chosen beside them (NeedsDeep).
  return EngineLetter(PrecisionFor(PrecisionRule::kWindow, view, width_, height_, Precision::kLongDouble, floatBits,
                                   doubleBits));
}

void AbstractModel::SetPrecision(char letter, int, int) {
  // The view must be read back before ReleaseEngine, since after a zoom or pan only the engine
  // holds the current one. FollowCentre then compares centre with this fresh pos.
  pos = GetPos();
  FollowCentre();
  if (letter == '0') letter = NeedsDeep(width, height, pos) ? kDeepLetter : GetPrecisionRequirement(width, height, pos);
  // The deep engine's delta type follows the depth as the letters follow it.
  const bool sameDeltas = letter != kDeepLetter || DeepDeltasAreLong(pos, width, height) == (deepLongDoubleModel != nullptr);
  // Returning here keeps the engine with its counts; a rebuild would restart the picture. The
  // letter alone is not enough for deep views: with double deltas live and a spacing that now
  // needs long double, both letters are 'p', but DeepDeltasAreLong is true while
  // deepLongDoubleModel is null, so the engine is rebuilt.
  if (letter == precision && sameDeltas) return;
  // The old engine goes first and leaves its arrays' block to the new one, so two
  // engines' buffers never exist together. If the new one cannot be allocated, the
  // facade is left with no engine and precision '0'.
  ReleaseEngine();
  // Without a remembered view there is nothing to go back to, so bad_alloc passes to the caller,
  // as it does for the hardware letters.
  if (letter != kDeepLetter || !haveLastView) {
    BuildEngine(letter);
    return;
  }
  // A deep engine that cannot be held after a zoom or pan leaves the view where it was.
  try {
    BuildEngine(letter);
  } catch (const std::bad_alloc&) {
    ReleaseEngine();
    std::fprintf(stderr, "mandelscope: not enough memory for a deep view of %dx%d; the view stays where it was.\n",
                 width, height);
    // BuildEngine reads pos and centre, so both go back before it runs. The old view may itself be
    // deep, as when only the delta type changed, so its letter is worked out again. A second
    // bad_alloc, thrown from inside this handler, reaches the caller.
    pos = lastView;
    centre = lastCentre;
    haveLastView = false;
    BuildEngine(NeedsDeep(width, height, pos) ? kDeepLetter : GetPrecisionRequirement(width, height, pos));
  }
}

namespace {
// Declared ahead of their bodies because BuildEngine's lambda already calls them.
template <typename T>
MandelModel<T>& PictureOf(MandelModel<T>& engine);
template <typename T>
MandelModel<T>& PictureOf(DeepModel<T>& engine);
}  // namespace

// Expects all engine pointers to be null, as ReleaseEngine leaves them: it overwrites one without
// deleting what was there. A deep engine gets the centre as text besides the rounded numbers,
// since the digits past long double exist only there.
void AbstractModel::BuildEngine(char letter) {
  switch (letter) {
    case 'f':
      floatModel = new MandelModel<float>(width, height, pos.centerRe, pos.centerIm, pos.spanRe, pos.spanIm,
                                          std::move(spareMemory));
      break;
    case 'd':
      doubleModel = new MandelModel<double>(width, height, pos.centerRe, pos.centerIm, pos.spanRe, pos.spanIm,
                                            std::move(spareMemory));
      break;
    case 'l':
      longDoubleModel =
          new MandelModel<long double>(width, height, pos.centerRe, pos.centerIm, pos.spanRe, pos.spanIm,
                                       std::move(spareMemory));
      break;
    case kDeepLetter:
      if (DeepDeltasAreLong(pos, width, height)) {
        deepLongDoubleModel = new DeepModel<long double>(width, height, centre, pos.centerRe, pos.centerIm,
                                                         pos.spanRe, pos.spanIm, std::move(spareMemory));
      } else {
        deepDoubleModel = new DeepModel<double>(width, height, centre, pos.centerRe, pos.centerIm, pos.spanRe,
                                                pos.spanIm, std::move(spareMemory));
      }
      break;
    default:
      break;
  }
  // Set only once the constructor has returned, so a throw leaves the '0' from ReleaseEngine. An
  // unknown letter is stored too, with no engine behind it; WithEngine then does nothing until a
  // re-selection picks a real letter.
  precision = letter;
  WithEngine([this](auto& engine) { PictureOf(engine).continuous = continuous; });
}

// A deep engine moves its own exact centre, so its text is copied back. Under a hardware engine
// the text is left alone while it still rounds to pos, which lets the extra digits survive zooming
// out of a deep view and in again; once either coordinate has moved, both are written anew from
// pos.
void AbstractModel::FollowCentre() {
  if (deepDoubleModel != nullptr) {
    centre = deepDoubleModel->Centre();
  } else if (deepLongDoubleModel != nullptr) {
    centre = deepLongDoubleModel->Centre();
  } else if (!Rounds(centre.re, pos.centerRe) || !Rounds(centre.im, pos.centerIm)) {
    centre = TextOf(pos);
  }
}

void AbstractModel::RememberView() {
  lastView = GetPos();
  lastCentre = GetCentre();
  haveLastView = true;
}

void AbstractModel::SetPrecision(char letter) { SetPrecision(letter, width, height); }

void AbstractModel::ReleaseEngine() {
  auto release = [this](auto*& engine) {
    if (engine == nullptr) return;
    // The block has to be taken out before the delete. Null engines return above, so they cannot
    // overwrite the block that the live one handed over.
    spareMemory = engine->ReleaseMemory();
    delete engine;
  };
  release(floatModel);
  release(doubleModel);
  release(longDoubleModel);
  release(deepDoubleModel);
  release(deepLongDoubleModel);
  floatModel = nullptr;
  doubleModel = nullptr;
  longDoubleModel = nullptr;
  deepDoubleModel = nullptr;
  deepLongDoubleModel = nullptr;
  precision = '0';
}

// op is instantiated for all five engine types, so its body must compile for both MandelModel and
// DeepModel. The null checks cover a letter that has no engine behind it.
template <typename Op>
void AbstractModel::WithEngine(Op op) {
  switch (precision) {
    case 'f':
      if (floatModel) op(*floatModel);
      break;
    case 'd':
      if (doubleModel) op(*doubleModel);
      break;
    case 'l':
      if (longDoubleModel) op(*longDoubleModel);
      break;
    case kDeepLetter:
      if (deepDoubleModel) op(*deepDoubleModel);
      if (deepLongDoubleModel) op(*deepLongDoubleModel);
      break;
    default:
      break;
  }
}

namespace {

// What the window shows of an engine: itself, or a deep engine's picture.
template <typename T>
MandelModel<T>& PictureOf(MandelModel<T>& engine) {
  return engine;
}
template <typename T>
MandelModel<T>& PictureOf(DeepModel<T>& engine) {
  return engine.picture;
}

template <typename T>
void SetViewOf(MandelModel<T>& engine, const Position& view, const DecimalPoint&) {
  // Only the view's numbers change here; AbstractModel::SetView relies on its closing Clear to
  // bring the rest of the engine into line.
  engine.centerRe = view.centerRe;
  engine.centerIm = view.centerIm;
  engine.spanRe = view.spanRe;
  engine.spanIm = view.spanIm;
}
template <typename T>
void SetViewOf(DeepModel<T>& engine, const Position& view, const DecimalPoint& centre) {
  engine.SetView(centre, view.centerRe, view.centerIm, view.spanRe, view.spanIm);
}

// A Jump in bands: the serial work first (the probe, or a deep engine's reference), then
// the rows.
template <typename T>
int PrepareJump(MandelModel<T>& engine, int) {
  // The answer travels in JumpPlan::probe so that every band works from the same one. The deep
  // overload returns 0, which its JumpBandOf never reads.
  return engine.GetVisIter(kProbeLimit);
}
template <typename T>
int PrepareJump(DeepModel<T>& engine, int n) {
  engine.PrepareJump(n);
  return 0;
}
template <typename T>
void JumpBandOf(MandelModel<T>& engine, const JumpPlan& plan, int firstRow, int endRow) {
  engine.JumpBand(plan.target, plan.probe, firstRow, endRow);
}
template <typename T>
void JumpBandOf(DeepModel<T>& engine, const JumpPlan& plan, int firstRow, int endRow) {
  engine.JumpBand(plan.target, firstRow, endRow);
}

template <typename T>
bool CertifyOf(MandelModel<T>&, double, bool) {
  return false;
}
template <typename T>
bool CertifyOf(DeepModel<T>& engine, double seconds, bool atRest) {
  return engine.Certify(seconds, atRest);
}

template <typename T>
long BitsOf(const MandelModel<T>&) {
  return 0;
}
template <typename T>
long BitsOf(const DeepModel<T>& engine) {
  return engine.ReferenceBits();
}

}  // namespace

Position AbstractModel::GetPos() {
  Position view = pos;
  WithEngine([&](auto& engine) {
    const auto& picture = PictureOf(engine);
    view = Position{picture.centerRe, picture.centerIm, picture.spanRe, picture.spanIm};
  });
  return view;
}

// Unlike FollowCentre this changes no member: a stored text that no longer matches the engine's
// centre is passed over, not replaced.
DecimalPoint AbstractModel::GetCentre() {
  if (deepDoubleModel != nullptr && precision == kDeepLetter) return deepDoubleModel->Centre();
  if (deepLongDoubleModel != nullptr && precision == kDeepLetter) return deepLongDoubleModel->Centre();
  const Position view = GetPos();
  if (Rounds(centre.re, view.centerRe) && Rounds(centre.im, view.centerIm)) return centre;
  return TextOf(view);
}

ViewState AbstractModel::State(int iteration) {
  ViewState state{GetPos(), width, height, iteration, precision, GetColorID()};
  state.referenceBits = GetReferenceBits();
  // Only a deep engine reports bits, so the centre's texts are filled in for deep views alone.
  if (state.referenceBits > 0) {
    const DecimalPoint text = GetCentre();
    state.centerReText = text.re;
    state.centerImText = text.im;
  }
  return state;
}

long AbstractModel::GetReferenceBits() {
  long bits = 0;
  WithEngine([&](auto& engine) { bits = BitsOf(engine); });
  return bits;
}

// Does not re-select, so stepping never swaps the engine and loses the counts gathered so far,
// even when a zoom has left the view wanting another precision.
void AbstractModel::Step() {
  WithEngine([](auto& engine) { engine.Step(); });
}

void AbstractModel::Jump(int n) {
  SetPrecision('0', width, height);
  WithEngine([n](auto& engine) { engine.Jump(n); });
}

void AbstractModel::CatchUp() {
  SetPrecision('0', width, height);
  // targetIter is read after the re-selection, so it is the new engine's own target if there was a
  // switch, not the depth reached before it.
  WithEngine([](auto& engine) { engine.Jump(PictureOf(engine).targetIter); });
}

JumpPlan AbstractModel::BeginJump(int n) {
  SetPrecision('0', width, height);
  // Filled in after SetPrecision, so the letter is that of the engine which will run the bands.
  JumpPlan plan{precision, n, 0};
  WithEngine([&plan](auto& engine) { plan.probe = PrepareJump(engine, plan.target); });
  return plan;
}

JumpPlan AbstractModel::BeginCatchUp() {
  SetPrecision('0', width, height);
  JumpPlan plan{precision, 0, 0};
  WithEngine([&plan](auto& engine) {
    plan.target = PictureOf(engine).targetIter;
    plan.probe = PrepareJump(engine, plan.target);
  });
  return plan;
}

void AbstractModel::JumpBand(const JumpPlan& plan, int firstRow, int endRow) {
  if (plan.precision != precision) return;
  WithEngine([&](auto& engine) { JumpBandOf(engine, plan, firstRow, endRow); });
}

void AbstractModel::FinishJump(const JumpPlan& plan) {
  if (plan.precision != precision) return;
  // Nothing here checks that the bands covered every row; finishing early would claim a depth that
  // some rows have not reached.
  WithEngine([&plan](auto& engine) { PictureOf(engine).curIter = plan.target; });
}

bool AbstractModel::Certify(double seconds, bool atRest) {
  bool changed = false;
  WithEngine([&](auto& engine) { changed = CertifyOf(engine, seconds, atRest); });
  return changed;
}

void AbstractModel::Zoom(float factor) {
  SetPrecision('0', width, height);
  // Has to stand between the two calls. Before SetPrecision, it would replace the fallback with
  // the very view whose deep engine may be about to fail; after Zoom, it would remember the moved
  // view. The new view's engine is only built at the next re-selecting call.
  RememberView();
  WithEngine([factor](auto& engine) { engine.Zoom(factor); });
}

void AbstractModel::Pan(float dx, float dy) {
  SetPrecision('0', width, height);
  RememberView();
  WithEngine([dx, dy](auto& engine) { engine.Pan(dx, dy); });
}

void AbstractModel::PanPixels(int sx, int sy) {
  SetPrecision('0', width, height);
  RememberView();
  WithEngine([sx, sy](auto& engine) { engine.PanPixels(sx, sy); });
}

void AbstractModel::SetView(Position view, const DecimalPoint* exactCentre) {
  // The centre keeps its digits while they still round to the view's centre.
  DecimalPoint text = exactCentre != nullptr ? *exactCentre : GetCentre();
  if (!Rounds(text.re, view.centerRe) || !Rounds(text.im, view.centerIm)) text = TextOf(view);
  pos = view;
  centre = text;
  // The live engine must get the view before Clear, whose SetPrecision starts with pos = GetPos()
  // and would otherwise bring the old view back.
  WithEngine([&](auto& engine) { SetViewOf(engine, view, text); });
  // Clear re-selects from the new view first, then maps and resets what is live.
  Clear();
}

void AbstractModel::Clear() {
  SetPrecision('0', width, height);
  WithEngine([](auto& engine) { engine.Clear(); });
}

void AbstractModel::Draw(SDL_Surface*& screen) {
  SetPrecision('0', width, height);
  WithEngine([&screen](auto& engine) { engine.Draw(screen); });
}

void AbstractModel::ReDraw(SDL_Surface*& screen) {
  SetPrecision('0', width, height);
  WithEngine([&screen](auto& engine) { engine.ReDraw(screen); });
}

// Asks the live engine without re-selecting, so a probe never restarts the picture; 0 when none is
// live.
int AbstractModel::GetVisIter(int limit) {
  int result = 0;
  WithEngine([&](auto& engine) { result = engine.GetVisIter(limit); });
  return result;
}

int AbstractModel::GetCurIter() {
  int result = 0;
  WithEngine([&](auto& engine) { result = PictureOf(engine).curIter; });
  return result;
}

int AbstractModel::GetColorID() {
  int result = 0;
  WithEngine([&](auto& engine) { result = PictureOf(engine).colorIndex; });
  return result;
}

void AbstractModel::SetColors(int n) {
  // Re-selecting first matters because a switch starts on scheme 0 and would drop an index set
  // before it. Any n wraps into the five schemes: 7 gives 2 and -1 gives 4.
  SetPrecision('0', width, height);
  // The leading :: is needed, as the member of the same name hides the free function here.
  WithEngine([n](auto& engine) { ::SetColors(PictureOf(engine), n); });
}

void AbstractModel::SetContinuous(const ContinuousColors* colors) {
  // Kept as well as passed on, because BuildEngine hands this member to each later engine.
  continuous = colors;
  WithEngine([colors](auto& engine) { PictureOf(engine).continuous = colors; });
}

void AbstractModel::ChangeColors() {
  SetPrecision('0', width, height);
  WithEngine([](auto& engine) { ::ChangeColors(PictureOf(engine)); });
}
