#include "app/work.h"

#include <algorithm>

namespace {

// A band is sized to take about this part of the budget, from the cost of the last one.
constexpr double kBandShare = 1.0 / 3;
// How far the cost estimate may fall from one band to the next.
constexpr double kCostDecay = 0.5;

}  // namespace

void SlicedJump::Begin(AbstractModel& model, bool drawWhenDone) {
  active_ = true;
  drawWhenDone_ = drawWhenDone;
  nextRow_ = 0;
  // The iterations a pixel may need, at most: what a row's cost is counted in.
  const long long depth = static_cast<long long>(plan_.target) - model.GetCurIter();
  depth_ = static_cast<double>(std::max(1LL, depth));
  bandRows_ = BandRows(model.height, kBudgetSeconds);
}

int SlicedJump::BandRows(int height, double budget) const {
  // Without a measurement yet, one row: the smallest band there is.
  if (!(rowCost_ > 0)) return 1;
  const double rows = budget * kBandShare / (rowCost_ * depth_);
  return rows >= height ? std::max(1, height) : std::max(1, static_cast<int>(rows));
}

void SlicedJump::Start(AbstractModel& model, int n, bool drawWhenDone) {
  hasNext_ = false;
  plan_ = model.BeginJump(n);
  Begin(model, drawWhenDone);
}

void SlicedJump::StartCatchUp(AbstractModel& model, int atLeast, bool drawWhenDone) {
  hasNext_ = false;
  const char letter = model.precision;
  plan_ = model.BeginCatchUp();
  if (plan_.precision == letter && atLeast > plan_.target) plan_.target = atLeast;
  Begin(model, drawWhenDone);
}

bool SlicedJump::Run(AbstractModel& model, Clock& clock, double budget) {
  if (!active_) return false;
  const double start = clock.Now();
  while (true) {
    if (nextRow_ >= model.height) {
      model.FinishJump(plan_);
      if (!hasNext_) break;
      // The next jump starts from the finished one, exactly as a call after it would.
      const bool draw = drawWhenDone_;
      Start(model, next_, draw);
      continue;
    }
    const int rows = budget <= 0 ? model.height - nextRow_ : std::min(bandRows_, model.height - nextRow_);
    const double bandStart = clock.Now();
    model.JumpBand(plan_, nextRow_, nextRow_ + rows);
    nextRow_ += rows;
    const double now = clock.Now();
    const double taken = now - bandStart;
    if (taken > 0) {
      // Rows through the set cost far more than rows outside it, so a dear band is not
      // forgotten at once: the estimate falls by at most half per band. It carries over to
      // the next jump's first band.
      rowCost_ = std::max(taken / (rows * depth_), rowCost_ * kCostDecay);
      bandRows_ = BandRows(model.height, budget);
    } else {
      // Too quick for the clock to see: twice the rows.
      bandRows_ = std::min(std::max(1, model.height), bandRows_ * 2);
    }
    if (budget > 0 && now - start >= budget && (nextRow_ < model.height || hasNext_)) return false;
  }
  active_ = false;
  return true;
}
