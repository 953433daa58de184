#include "app/script.h"

#include "app/output.h"

namespace {

enum class ViewChange { kNone, kPan, kZoom };

struct Stage {
  ViewChange change;
  float first;   // the pan's dx, or the zoom factor
  float second;  // the pan's dy
  int jumpTo;
};

// None of the zoom factors is 2 or 0.5, so each zoom restarts its view and the Jump
// that follows computes it anew; the pans keep what stays in view.
constexpr Stage kStages[] = {
    {ViewChange::kNone, 0, 0, 100},
    {ViewChange::kPan, 0.2f, 0, 100},
    {ViewChange::kZoom, 0.125f, 0, 100},
    {ViewChange::kPan, -0.0625f, 0.0625f, 100},
    {ViewChange::kZoom, 0.25f, 0, 100},
    {ViewChange::kPan, 0.125f, -0.125f, 100},
    {ViewChange::kZoom, 0.25f, 0, 100},
    {ViewChange::kPan, -0.125f, 0, 100},
    {ViewChange::kZoom, 0.125f, 0, 100},
    {ViewChange::kPan, -0.25f, 0, 100},
    {ViewChange::kZoom, 0.125f, 0, 100},
    {ViewChange::kPan, 0, 0.25f, 100},
    {ViewChange::kZoom, 0.125f, 0, 100},
    {ViewChange::kZoom, 0.125f, 0, 200},
    {ViewChange::kZoom, 0.125f, 0, 200},
};

// Adds the time of one operation, read just before and just after it, to total.
template <typename Operation>
void Timed(Clock& clock, double& total, Operation operation) {
  const double start = clock.Now();
  operation();
  total += clock.Now() - start;
}

}  // namespace

ScriptTimes RunScript(SDL_Surface*& screen, AbstractModel& model, Clock& clock, std::FILE* out) {
  ScriptTimes times;
  for (const Stage& stage : kStages) {
    if (stage.change == ViewChange::kPan) {
      Timed(clock, times.miscTime, [&] { model.Pan(stage.first, stage.second); });
    } else if (stage.change == ViewChange::kZoom) {
      Timed(clock, times.miscTime, [&] { model.Zoom(stage.first); });
    }
    Timed(clock, times.jumpTime, [&] { model.Jump(stage.jumpTo); });
    Timed(clock, times.drawTime, [&] { model.Draw(screen); });
  }
  times.writeError = WriteResults(out, "\r%2.3f draw, %2.3f jump, %2.3f misc, %2.3f sec total", times.drawTime,
                                  times.jumpTime, times.miscTime, times.drawTime + times.jumpTime + times.miscTime);
  return times;
}
