#include "app/keys.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

namespace {

constexpr float kPanFraction = 0.125f;
constexpr float kZoomOut = 2;
constexpr float kZoomIn = 0.5f;
// A Ctrl single step first jumps this far, so one step per frame advances by 20.
constexpr int kCtrlStepJump = 19;
// Above this rate the frame rate moves by a factor, below it by ones.
constexpr float kGeometricRates = 5;
constexpr double kRateFactor = 1.5;

int StepBackDelta(bool shift, bool ctrl) {
  if (ctrl) return shift ? -100 : -20;
  return shift ? -5 : -1;
}

}  // namespace

int ShownDepth(const LoopState& state, AbstractModel& model) {
  if (state.stepBackPending) return state.stepBackTarget;
  return state.work.Active() ? state.work.Target() : model.GetCurIter();
}

void FlushStepBack(LoopState& state, AbstractModel& model) {
  if (!state.stepBackPending) return;
  state.stepBackPending = false;
  state.work.Abandon();
  model.Clear();
  state.work.Start(model, state.stepBackTarget, true);
}

namespace {

ViewRecord CurrentRecord(const LoopState& state, AbstractModel& model) {
  const DecimalPoint centre = model.GetCentre();
  return ViewRecord{model.GetPos(), ShownDepth(state, model), centre.re, centre.im};
}

// Paused, the moved view is brought back to the remembered depth, and at least to before,
// the depth shown before the pan (a jump there that the pan cut short is not in the
// engine's catch-up target); running, the loop's steps carry on from one step.
void FinishPan(int before, LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  if (state.paused) {
    // The catch-up runs in bands between frames; the moved picture shows at once.
    state.work.StartCatchUp(model, before, true);
  } else {
    model.Step();
  }
  model.Draw(screen);
}

void PanFollowUp(float dx, float dy, LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  const int before = ShownDepth(state, model);
  state.history.Record(CurrentRecord(state, model));
  state.work.Abandon();
  model.Pan(dx, dy);
  FinishPan(before, state, screen, model);
}

// After one or more zooms: the probe feeds the loop's advance; paused, the picture returns
// to the depth before the first of them at once; running, the loop rebuilds it.
void FinishZoom(int before, LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  state.visIter = model.GetVisIter(kProbeLimit);
  if (state.paused) {
    state.work.Start(model, before, true);
  } else {
    model.Step();
  }
  model.Draw(screen);
}

void ZoomFollowUp(float factor, LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  const int before = ShownDepth(state, model);
  state.history.Record(CurrentRecord(state, model));
  state.work.Abandon();
  model.Zoom(factor);
  FinishZoom(before, state, screen, model);
}

// Brings back a view of the history at its depth, in the colours shown now; the old
// picture stays until the view has been brought back to that depth.
void Restore(const ViewRecord& record, LoopState& state, AbstractModel& model) {
  const int colors = model.GetColorID();
  state.work.Abandon();
  const DecimalPoint centre{record.centreRe, record.centreIm};
  model.SetView(record.view, &centre);
  if (model.GetColorID() != colors) model.SetColors(colors);
  state.work.Start(model, record.depth, true);
}

void Undo(LoopState& state, AbstractModel& model) {
  ViewRecord restore;
  if (state.history.Undo(CurrentRecord(state, model), restore)) Restore(restore, state, model);
}

void Redo(LoopState& state, AbstractModel& model) {
  ViewRecord restore;
  if (state.history.Redo(CurrentRecord(state, model), restore)) Restore(restore, state, model);
}

void StartSave(LoopState& state, SDL_Surface* screen, AbstractModel& model) {
  // A second key while a picture is still being written is dropped.
  if (state.save.Active()) return;
  const ViewState view = model.State(ShownDepth(state, model));
  const std::string path = SaveFileName(std::time(nullptr));
  const DecimalPoint centre = model.GetCentre();
  if (state.save.Start(screen, path, SaveTexts(view, centre.re, centre.im))) {
    state.notice = "mandelscope: saving " + path;
  } else {
    ReportSaveFailure(state);
  }
}

// A mouse view change now; its follow-up waits for the end of the queue.
void ApplyMouseMove(const MouseMove& move, LoopState& state, AbstractModel& model) {
  // A step back pressed before comes first.
  FlushStepBack(state, model);
  if (!state.mouseFollowUp) {
    state.mouseFollowUp = true;
    state.mouseZoomed = false;
    state.mouseBefore = ShownDepth(state, model);
  }
  state.history.Record(CurrentRecord(state, model));
  state.work.Abandon();
  model.PanPixels(move.panX, move.panY);
  if (move.zoom != 0) {
    model.Zoom(move.zoom);
    state.mouseZoomed = true;
  }
}

void HandleButtonDown(const SDL_MouseButtonEvent& button, LoopState& state, AbstractModel& model) {
  if (button.button == SDL_BUTTON_LEFT) {
    // A left press is a click or the start of a drag: the release tells which.
    state.drag = DragState{};
    state.drag.leftDown = true;
    state.drag.pressX = state.drag.lastX = button.x;
    state.drag.pressY = state.drag.lastY = button.y;
    return;
  }
  MouseMove move;
  if (ClickMove(button.button, button.x, button.y, model.width, model.height, move)) {
    ApplyMouseMove(move, state, model);
  }
}

void HandleButtonUp(const SDL_MouseButtonEvent& button, LoopState& state, AbstractModel& model) {
  if (button.button != SDL_BUTTON_LEFT || !state.drag.leftDown) return;
  const DragState drag = std::move(state.drag);
  state.drag = DragState{};
  MouseMove move;
  if (drag.dragging) {
    move = DragMove(drag.pressX, drag.pressY, button.x, button.y);
    if (move.panX == 0 && move.panY == 0) return;
  } else if (!ClickMove(SDL_BUTTON_LEFT, drag.pressX, drag.pressY, model.width, model.height, move)) {
    return;
  }
  ApplyMouseMove(move, state, model);
}

void HandleMotion(const SDL_MouseMotionEvent& motion, LoopState& state, SDL_Surface* screen,
                  AbstractModel& model) {
  DragState& drag = state.drag;
  if (!drag.leftDown) return;
  // A release the window did not see (let go outside it): the drag ends here.
  if ((motion.state & SDL_BUTTON(SDL_BUTTON_LEFT)) == 0) {
    SDL_MouseButtonEvent release{};
    release.type = SDL_MOUSEBUTTONUP;
    release.button = SDL_BUTTON_LEFT;
    release.x = motion.x;
    release.y = motion.y;
    HandleButtonUp(release, state, model);
    return;
  }
  drag.lastX = motion.x;
  drag.lastY = motion.y;
  if (!drag.dragging && std::abs(drag.lastX - drag.pressX) < kDragThreshold &&
      std::abs(drag.lastY - drag.pressY) < kDragThreshold) {
    return;
  }
  if (!drag.dragging) {
    drag.dragging = true;
    GrabPicture(screen, drag);
  }
  drag.moved = true;
}

// Counts near INT_MIN cannot be stepped back further without overflow; they stay put.
int SaturatingAdd(int count, int delta) {
  const long long sum = static_cast<long long>(count) + delta;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int>(sum);
}

}  // namespace

float FrameRateDown(float frameRate) {
  // Truncated in floating point: the rate has no upper bound, so it may exceed every int.
  if (frameRate > kGeometricRates) {
    return static_cast<float>(std::trunc(static_cast<double>(frameRate) / kRateFactor + 0.5));
  }
  if (frameRate > 1) return frameRate - 1;
  return frameRate;
}

const ContinuousColors& SmoothColors() {
  static const ContinuousColors colors = [] {
    ContinuousColors smooth;
    smooth.smooth = true;
    BuiltInGradient("ocean", smooth.gradient);
    return smooth;
  }();
  return colors;
}

float FrameRateUp(float frameRate) {
  if (frameRate > kGeometricRates) {
    // An infinite rate could never be brought down again; the largest float stands in for it.
    const double raised = std::trunc(static_cast<double>(frameRate) * kRateFactor + 0.5);
    constexpr float kHighestRate = std::numeric_limits<float>::max();
    return raised < static_cast<double>(kHighestRate) ? static_cast<float>(raised) : kHighestRate;
  }
  if (frameRate > 0) return frameRate + 1;
  return frameRate;
}

void HandleKey(const SDL_keysym& key, LoopState& state, float& frameRate, SDL_Surface*& screen,
               AbstractModel& model) {
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  switch (key.sym) {
    case SDLK_BACKSPACE:
      state.work.Abandon();
      model.Clear();
      model.Step();
      model.Draw(screen);
      break;
    case SDLK_ESCAPE:
    case SDLK_q:
      state.done = true;
      break;
    case SDLK_SPACE:
      state.paused = !state.paused;
      break;
    case SDLK_COMMA:
      // Made once the queue is empty (or before another action): presses count from the
      // target of those before, so a burst is one Clear and one jump.
      state.stepBackTarget = SaturatingAdd(ShownDepth(state, model), StepBackDelta(shift, ctrl));
      state.stepBackPending = true;
      break;
    case SDLK_MINUS:
      ZoomFollowUp(kZoomOut, state, screen, model);
      break;
    case SDLK_PERIOD:
      if (ctrl) {
        const int target = SaturatingAdd(ShownDepth(state, model), kCtrlStepJump);
        // After a jump under way, as if pressed once it is done.
        if (state.work.Active()) {
          state.work.Then(target);
        } else {
          state.work.Start(model, target, false);
        }
      }
      if (state.pendingSteps < INT32_MAX) ++state.pendingSteps;
      break;
    case SDLK_EQUALS:
      ZoomFollowUp(kZoomIn, state, screen, model);
      break;
    case SDLK_LEFTBRACKET:
      if (shift) {
        state.stepsPerFrame = state.stepsPerFrame - 1 > 0 ? state.stepsPerFrame - 1 : 1;
      } else {
        frameRate = FrameRateDown(frameRate);
      }
      break;
    case SDLK_RIGHTBRACKET:
      if (shift) {
        if (state.stepsPerFrame < INT32_MAX) ++state.stepsPerFrame;
      } else {
        frameRate = FrameRateUp(frameRate);
      }
      break;
    case SDLK_z:
      if (ctrl && shift) {
        Redo(state, model);
      } else if (ctrl) {
        Undo(state, model);
      }
      break;
    case SDLK_y:
      if (ctrl) Redo(state, model);
      break;
    case SDLK_s:
      StartSave(state, screen, model);
      break;
    case SDLK_g:
      model.SetContinuous(model.GetContinuous() ? nullptr : &SmoothColors());
      if (state.work.Active()) {
        state.work.DrawWhenDone();
      } else {
        model.Draw(screen);
      }
      break;
    case SDLK_c:
      model.ChangeColors();
      // During a jump the window keeps its picture until the jump is done.
      if (state.work.Active()) {
        state.work.DrawWhenDone();
      } else {
        model.Draw(screen);
      }
      break;
    case SDLK_UP:
      PanFollowUp(0, -kPanFraction, state, screen, model);
      break;
    case SDLK_DOWN:
      PanFollowUp(0, kPanFraction, state, screen, model);
      break;
    case SDLK_RIGHT:
      PanFollowUp(kPanFraction, 0, state, screen, model);
      break;
    case SDLK_LEFT:
      PanFollowUp(-kPanFraction, 0, state, screen, model);
      break;
    default:
      break;
  }
}

void ReportSaveFailure(LoopState& state) {
  std::fprintf(stderr, "mandelscope: %s\n", state.save.Error().c_str());
  state.notice = "mandelscope: " + state.save.Error();
}

bool FinishWork(LoopState& state, SDL_Surface*& screen, AbstractModel& model, Clock& clock, double budget) {
  if (!state.work.Active()) return true;
  const bool draw = state.work.DrawsWhenDone();
  if (!state.work.Run(model, clock, budget)) return false;
  if (draw) model.Draw(screen);
  return true;
}

void FinishQueue(LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  FinishMouse(state, screen, model);
  FlushStepBack(state, model);
}

void FinishMouse(LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  if (state.mouseFollowUp) {
    state.mouseFollowUp = false;
    if (state.mouseZoomed) {
      FinishZoom(state.mouseBefore, state, screen, model);
    } else {
      FinishPan(state.mouseBefore, state, screen, model);
    }
  }
  if (state.drag.dragging && state.drag.moved) {
    state.drag.moved = false;
    ShowMovedPicture(screen, state.drag, state.drag.lastX - state.drag.pressX, state.drag.lastY - state.drag.pressY);
  }
}

void HandleEvent(const SDL_Event& event, LoopState& state, float& frameRate, SDL_Surface*& screen,
                 AbstractModel& model) {
  switch (event.type) {
    case SDL_KEYDOWN:
      // The mouse's changes so far come first, whole, as they were made first, and so does
      // a step back unless this key adds to it.
      FinishMouse(state, screen, model);
      if (event.key.keysym.sym != SDLK_COMMA) FlushStepBack(state, model);
      HandleKey(event.key.keysym, state, frameRate, screen, model);
      break;
    case SDL_MOUSEBUTTONDOWN:
      HandleButtonDown(event.button, state, model);
      break;
    case SDL_MOUSEBUTTONUP:
      HandleButtonUp(event.button, state, model);
      break;
    case SDL_MOUSEMOTION:
      HandleMotion(event.motion, state, screen, model);
      break;
    case SDL_QUIT:
      state.done = true;
      break;
    default:
      break;
  }
}
