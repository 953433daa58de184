#include "app/loop.h"

#include <algorithm>
#include <string>

#include "app/keys.h"
#include "app/output.h"

namespace {

// Steps are skipped while the count is more than this below visIter; the advance closes the gap.
constexpr int kStepSkipMargin = 4;
// Below these visIter values there is nothing worth skipping steps for, or jumping towards.
constexpr int kMinSkipVisIter = 16;
constexpr int kMinAdvanceVisIter = 8;
// The advance moves by this fraction of visIter per pass.
constexpr int kAdvanceParts = 8;
// A paused loop sleeps only this fraction of the period, so it notices key presses sooner.
constexpr double kPausedSleepDivisor = 20;
constexpr double kMicrosecondsPerSecond = 1000000;
// A save writes about this many pixels per pass: a few milliseconds of compression.
constexpr int kSavePixelsPerPass = 1 << 17;
// How long the title shows where a picture went, or why it did not.
constexpr double kNoticeSeconds = 4;
// Time given in a pass to the deep engine's uncertain counts: with a band of a jump or a
// frame's steps beside it, a pass stays well under the 50 ms a key may wait.
constexpr double kCertifySeconds = 0.015;

void StepPhase(LoopContext& context, const LoopState& state) {
  const bool catchingUp = !state.paused && state.visIter > kMinSkipVisIter && state.visIter <= kMaxAdvanceVisIter &&
                          context.model.GetCurIter() < state.visIter - kStepSkipMargin;
  if (catchingUp) return;
  for (int step = 0; step < state.stepsPerFrame; ++step) context.model.Step();
}

void AdvancePhase(LoopContext& context, LoopState& state) {
  if (state.paused || state.visIter <= kMinAdvanceVisIter || state.visIter > kMaxAdvanceVisIter) return;
  const int current = context.model.GetCurIter();
  if (current >= state.visIter) return;
  const int eighth = state.visIter / kAdvanceParts;
  // current < visIter <= 9999 here, so current + eighth cannot overflow.
  const int target = current > (kAdvanceParts - 1) * eighth ? state.visIter : current + eighth;
  // A timed run measures whole jumps; the window makes them in bands between frames.
  if (context.settings.showTiming) {
    context.model.Jump(target);
    return;
  }
  state.work.Start(context.model, target, false);
  FinishWork(state, context.screen, context.model, context.clock, SlicedJump::kBudgetSeconds);
}

// A pass given to the jump under way instead of the loop's own steps.
void WorkPass(LoopContext& context, LoopState& state) {
  Clock& clock = context.clock;
  state.miscTime += clock.Now() - state.miscStart;
  const double start = clock.Now();
  FinishWork(state, context.screen, context.model, clock, SlicedJump::kBudgetSeconds);
  state.jumpTime += clock.Now() - start;
  state.miscStart = clock.Now();
}

}  // namespace

bool PassComputes(LoopContext& context, const LoopState& state) {
  if (context.settings.showTiming && context.model.GetCurIter() < context.settings.iterLimit) return true;
  // The picture follows a drag; the view moves only at the release.
  if (state.drag.dragging) return false;
  return !state.paused || state.pendingSteps != 0;
}

void ComputePass(LoopContext& context, LoopState& state) {
  Clock& clock = context.clock;
  state.miscTime += clock.Now() - state.miscStart;

  const double stepStart = clock.Now();
  StepPhase(context, state);
  if (state.pendingSteps > 0) --state.pendingSteps;
  state.calcTime += clock.Now() - stepStart;

  const double drawStart = clock.Now();
  context.model.ReDraw(context.screen);
  state.drawTime += clock.Now() - drawStart;

  const double jumpStart = clock.Now();
  AdvancePhase(context, state);
  state.jumpTime += clock.Now() - jumpStart;

  state.miscStart = clock.Now();
  if (context.settings.showTiming) {
    const int error = WriteResults(context.out, "\r%2.3f draw, %2.3f calc, %2.3f jump, %2.3f sec misc",
                                   state.drawTime, state.calcTime, state.jumpTime, state.miscTime);
    // The lines are all that a timed run is for: once one is lost, the run ends.
    if (error != 0) {
      state.writeError = error;
      state.done = true;
    }
  }
}

std::uint32_t PacingMicroseconds(double period, double elapsed, double divisor) {
  if (!(period > elapsed)) return 0;
  const double microseconds = (period - elapsed) * kMicrosecondsPerSecond / divisor;
  // Compared in double first: converting a value beyond 32 bits would be undefined.
  constexpr double kMaxMicroseconds = 4294967295.0;
  if (microseconds >= kMaxMicroseconds) return UINT32_MAX;
  if (!(microseconds >= 0)) return 0;
  return static_cast<std::uint32_t>(microseconds);
}

void EndOrPace(LoopContext& context, LoopState& state) {
  if (context.settings.showTiming) {
    if (context.model.GetCurIter() >= context.settings.iterLimit) state.done = true;
    return;
  }
  if (context.settings.frameRate == 0) return;
  // A jump under way takes the time that would be slept; events still come every band.
  if (state.work.Active() && !state.drag.dragging) {
    state.lastFrame = context.clock.Now();
    return;
  }
  const double elapsed = context.clock.Now() - state.lastFrame;
  const double period = 1.0 / static_cast<double>(context.settings.frameRate);
  if (period > elapsed) {
    const double divisor = state.paused ? kPausedSleepDivisor : 1;
    context.clock.SleepMicroseconds(PacingMicroseconds(period, elapsed, divisor));
  }
  state.lastFrame = context.clock.Now();
}

void DrainEvents(LoopContext& context, LoopState& state) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event, state, context.settings.frameRate, context.screen, context.model);
  FinishQueue(state, context.screen, context.model);
}

namespace {

// The deep engine's counts that are not yet certain, computed again between the passes'
// own work. Paused, the picture is brought to the certified counts of its depth; a timed
// run measures the engines' passes alone.
void CertifyPass(LoopContext& context, const LoopState& state) {
  if (context.settings.showTiming || state.drag.dragging || state.work.Active()) return;
  const bool atRest = state.paused && state.pendingSteps == 0;
  if (context.model.Certify(kCertifySeconds, atRest) && !PassComputes(context, state)) {
    context.model.ReDraw(context.screen);
  }
}

}  // namespace

void ContinueSave(LoopState& state, int width) {
  if (!state.save.Active()) return;
  const int rows = std::max(1, kSavePixelsPerPass / std::max(1, width));
  if (!state.save.Continue(rows)) {
    ReportSaveFailure(state);
  } else if (!state.save.Active()) {
    state.notice = "mandelscope: saved " + state.save.Path();
  }
}

void RunPass(LoopContext& context, LoopState& state) {
  if (state.work.Active()) {
    // Not over a drag's preview: its release is a new view, which drops the jump anyway.
    if (!state.drag.dragging) WorkPass(context, state);
  } else if (PassComputes(context, state)) {
    ComputePass(context, state);
  }
  CertifyPass(context, state);
  EndOrPace(context, state);
  DrainEvents(context, state);
  ContinueSave(state, context.model.width);
  if (context.caption != nullptr) {
    if (!state.notice.empty()) context.caption->Notice(state.notice, kNoticeSeconds);
    // A jump under way shows the depth it brings the view to.
    const int depth = ShownDepth(state, context.model);
    context.caption->Update(context.model, &depth);
  }
  state.notice.clear();
}

int RunLoop(Settings& settings, SDL_Surface*& screen, AbstractModel& model, double startTime, Clock& clock,
            std::FILE* out) {
  CaptionKeeper caption;
  LoopContext context{settings, screen, model, clock, out, &caption};
  LoopState state;
  state.miscStart = startTime;
  while (!state.done) RunPass(context, state);
  return state.writeError;
}
