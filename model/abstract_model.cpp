#include "model/abstract_model.h"

#include <utility>

#include "model/precision.h"
#include "render/palette.h"

AbstractModel::AbstractModel(int width_, int height_, Position pos_)
    : floatModel(nullptr),
      doubleModel(nullptr),
      longDoubleModel(nullptr),
      precision('0'),
      floatBits(kFloatBits),
      doubleBits(kDoubleBits),
      width(width_),
      height(height_),
      pos(pos_) {
  SetPrecision(GetPrecisionRequirement(width, height, pos), width, height);
}

AbstractModel::~AbstractModel() { ReleaseEngine(); }

char AbstractModel::GetPrecisionRequirement(int width_, int height_, Position view) {
  // The facade has no deep engine: past long double it keeps long double.
  return EngineLetter(PrecisionFor(PrecisionRule::kWindow, view, width_, height_, Precision::kLongDouble, floatBits,
                                   doubleBits));
}

void AbstractModel::SetPrecision(char letter, int, int) {
  pos = GetPos();
  if (letter == '0') letter = GetPrecisionRequirement(width, height, pos);
  if (letter == precision) return;
  // The old engine goes first and leaves its arrays' block to the new one, so two
  // engines' buffers never exist together. If the new one cannot be allocated, the
  // facade is left with no engine and precision '0'.
  ReleaseEngine();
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
    default:
      break;
  }
  precision = letter;
}

void AbstractModel::SetPrecision(char letter) { SetPrecision(letter, width, height); }

void AbstractModel::ReleaseEngine() {
  auto release = [this](auto*& engine) {
    if (engine == nullptr) return;
    spareMemory = engine->ReleaseMemory();
    delete engine;
  };
  release(floatModel);
  release(doubleModel);
  release(longDoubleModel);
  floatModel = nullptr;
  doubleModel = nullptr;
  longDoubleModel = nullptr;
  precision = '0';
}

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
    default:
      break;
  }
}

Position AbstractModel::GetPos() {
  Position view = pos;
  WithEngine([&](auto& engine) {
    view = Position{engine.centerRe, engine.centerIm, engine.spanRe, engine.spanIm};
  });
  return view;
}

void AbstractModel::Step() {
  WithEngine([](auto& engine) { engine.Step(); });
}

void AbstractModel::Jump(int n) {
  SetPrecision('0', width, height);
  WithEngine([n](auto& engine) { engine.Jump(n); });
}

void AbstractModel::CatchUp() {
  SetPrecision('0', width, height);
  WithEngine([](auto& engine) { engine.Jump(engine.targetIter); });
}

JumpPlan AbstractModel::BeginJump(int n) {
  SetPrecision('0', width, height);
  JumpPlan plan{precision, n, 0};
  WithEngine([&plan](auto& engine) { plan.probe = engine.GetVisIter(kProbeLimit); });
  return plan;
}

JumpPlan AbstractModel::BeginCatchUp() {
  SetPrecision('0', width, height);
  JumpPlan plan{precision, 0, 0};
  WithEngine([&plan](auto& engine) {
    plan.target = engine.targetIter;
    plan.probe = engine.GetVisIter(kProbeLimit);
  });
  return plan;
}

void AbstractModel::JumpBand(const JumpPlan& plan, int firstRow, int endRow) {
  if (plan.precision != precision) return;
  WithEngine([&](auto& engine) { engine.JumpBand(plan.target, plan.probe, firstRow, endRow); });
}

void AbstractModel::FinishJump(const JumpPlan& plan) {
  if (plan.precision != precision) return;
  WithEngine([&plan](auto& engine) { engine.curIter = plan.target; });
}

void AbstractModel::Zoom(float factor) {
  SetPrecision('0', width, height);
  WithEngine([factor](auto& engine) { engine.Zoom(factor); });
}

void AbstractModel::Pan(float dx, float dy) {
  SetPrecision('0', width, height);
  WithEngine([dx, dy](auto& engine) { engine.Pan(dx, dy); });
}

void AbstractModel::PanPixels(int sx, int sy) {
  SetPrecision('0', width, height);
  WithEngine([sx, sy](auto& engine) { engine.PanPixels(sx, sy); });
}

void AbstractModel::SetView(Position view) {
  pos = view;
  WithEngine([&view](auto& engine) {
    engine.centerRe = view.centerRe;
    engine.centerIm = view.centerIm;
    engine.spanRe = view.spanRe;
    engine.spanIm = view.spanIm;
  });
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

int AbstractModel::GetVisIter(int limit) {
  int result = 0;
  WithEngine([&](auto& engine) { result = engine.GetVisIter(limit); });
  return result;
}

int AbstractModel::GetCurIter() {
  int result = 0;
  WithEngine([&](auto& engine) { result = engine.curIter; });
  return result;
}

int AbstractModel::GetColorID() {
  int result = 0;
  WithEngine([&](auto& engine) { result = engine.colorIndex; });
  return result;
}

void AbstractModel::SetColors(int n) {
  SetPrecision('0', width, height);
  WithEngine([n](auto& engine) { ::SetColors(engine, n); });
}

void AbstractModel::ChangeColors() {
  SetPrecision('0', width, height);
  WithEngine([](auto& engine) { ::ChangeColors(engine); });
}
