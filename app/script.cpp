/*
 * Replays the fixed stages on the model, timing each operation separately and adding it to one of
 * three totals, then prints them as a single line. A failed write is returned with the times.
 */
#include "app/script.h"

#include "app/output.h"

namespace {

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
  for (const ScriptStage& stage : kScriptStages) {
    // A kNone stage matches neither branch and adds nothing to miscTime.
    if (stage.change == ViewChange::kPan) {
      Timed(clock, times.miscTime, [&] { model.Pan(stage.first, stage.second); });
    } else if (stage.change == ViewChange::kZoom) {
      Timed(clock, times.miscTime, [&] { model.Zoom(stage.first); });
    }
    Timed(clock, times.jumpTime, [&] { model.Jump(stage.jumpTo); });
    Timed(clock, times.drawTime, [&] { model.Draw(screen); });
  }
  // The last figure is the sum of the three totals, so time spent between operations is not in it.
  times.writeError = WriteResults(out, "\r%2.3f draw, %2.3f jump, %2.3f misc, %2.3f sec total", times.drawTime,
                                  times.jumpTime, times.miscTime, times.drawTime + times.jumpTime + times.miscTime);
  return times;
}
