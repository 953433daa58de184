#pragma once
// A Jump too long for one frame, made in bands of rows between frames so that events are
// handled in between. Each band is sized from the last one's cost to take a part of a
// time budget per pass; whatever their sizes, the result is Jump's to the bit (see
// JumpPlan).

#include "app/clock.h"
#include "model/abstract_model.h"

class SlicedJump {
 public:
  // Time spent on bands in one pass before the loop goes back to its events.
  static constexpr double kBudgetSeconds = 0.025;

  bool Active() const { return active_; }
  // The depth the picture is being brought to.
  int Target() const { return hasNext_ ? next_ : plan_.target; }
  // Whether the finished jump is shown with Draw (a key's), or left to the loop's ReDraw.
  bool DrawsWhenDone() const { return drawWhenDone_; }

  // Begins Jump(n) or CatchUp(): the re-selection and the probe happen now.
  void Start(AbstractModel& model, int n, bool drawWhenDone);
  // The catch-up goes at least to atLeast, unless it starts a fresh engine (at 0).
  void StartCatchUp(AbstractModel& model, int atLeast, bool drawWhenDone);
  // Jumps bands until budget seconds have passed on clock, or until every row is done, when
  // the count is set and true is returned. budget <= 0 jumps every row left at once.
  bool Run(AbstractModel& model, Clock& clock, double budget);
  // Drops what is left: the view has changed and the remaining rows are not wanted.
  void Abandon() {
    active_ = false;
    hasNext_ = false;
  }
  // A later Draw of the finished picture, for an action that repaints during the jump.
  void DrawWhenDone() { drawWhenDone_ = true; }
  // Jump(n) once this one is done, as if called after it (repeated calls keep the last n).
  void Then(int n) {
    hasNext_ = true;
    next_ = n;
  }

 private:
  void Begin(AbstractModel& model, bool drawWhenDone);
  // Rows for the next band to take about a third of budget, by the last band's cost.
  int BandRows(int height, double budget) const;

  JumpPlan plan_{'0', 0, 0};
  bool active_ = false;
  bool drawWhenDone_ = false;
  int nextRow_ = 0;
  int bandRows_ = 1;
  double depth_ = 1;     // iterations per pixel the jump may take, at most
  double rowCost_ = 0;   // seconds per row and iteration of depth in the last band; 0: none yet
  bool hasNext_ = false;
  int next_ = 0;
};
