#include "app/keys.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <cstdint>
#include <limits>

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

// The depth the picture shows, or is being brought to.
int ShownDepth(const LoopState&, AbstractModel& model) { return model.GetCurIter(); }

ViewRecord CurrentRecord(const LoopState& state, AbstractModel& model) {
  return ViewRecord{model.GetPos(), ShownDepth(state, model)};
}

// Paused, the moved view is brought to the remembered depth at once; running, the loop's
// steps carry on from one step.
void FinishPan(const LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  if (state.paused) {
    model.CatchUp();
  } else {
    model.Step();
  }
  model.Draw(screen);
}

void PanFollowUp(float dx, float dy, LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  state.history.Record(CurrentRecord(state, model));
  model.Pan(dx, dy);
  FinishPan(state, screen, model);
}

// After one or more zooms: the probe feeds the loop's advance; paused, the picture returns
// to the depth before the first of them at once; running, the loop rebuilds it.
void FinishZoom(int before, LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  state.visIter = model.GetVisIter(kProbeLimit);
  if (state.paused) {
    model.Jump(before);
  } else {
    model.Step();
  }
  model.Draw(screen);
}

void ZoomFollowUp(float factor, LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  const int before = ShownDepth(state, model);
  state.history.Record(CurrentRecord(state, model));
  model.Zoom(factor);
  FinishZoom(before, state, screen, model);
}

// Brings back a view of the history at its depth, in the colours shown now.
void Restore(const ViewRecord& record, SDL_Surface*& screen, AbstractModel& model) {
  const int colors = model.GetColorID();
  model.SetView(record.view);
  if (model.GetColorID() != colors) model.SetColors(colors);
  model.Jump(record.depth);
  model.Draw(screen);
}

void Undo(LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  ViewRecord restore;
  if (state.history.Undo(CurrentRecord(state, model), restore)) Restore(restore, screen, model);
}

void Redo(LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  ViewRecord restore;
  if (state.history.Redo(CurrentRecord(state, model), restore)) Restore(restore, screen, model);
}

void StartSave(LoopState& state, SDL_Surface* screen, AbstractModel& model) {
  // A save still being written is finished first; a second key meanwhile is dropped.
  if (state.save.Active()) return;
  const ViewState view{model.GetPos(), model.width,     model.height,
                       ShownDepth(state, model), model.precision, model.GetColorID()};
  const std::string path = SaveFileName(std::time(nullptr));
  if (state.save.Start(screen, path, SaveTexts(view))) {
    state.notice = "mandelscope: saving " + path;
  } else {
    ReportSaveFailure(state);
  }
}

// A mouse view change now; its follow-up waits for the end of the queue.
void ApplyMouseMove(const MouseMove& move, LoopState& state, AbstractModel& model) {
  if (!state.mouseFollowUp) {
    state.mouseFollowUp = true;
    state.mouseZoomed = false;
    state.mouseBefore = ShownDepth(state, model);
  }
  state.history.Record(CurrentRecord(state, model));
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

void HandleMotion(const SDL_MouseMotionEvent& motion, LoopState& state, SDL_Surface* screen) {
  DragState& drag = state.drag;
  if (!drag.leftDown) return;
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
    case SDLK_COMMA: {
      const int target = SaturatingAdd(model.GetCurIter(), StepBackDelta(shift, ctrl));
      model.Clear();
      model.Jump(target);
      model.Draw(screen);
      break;
    }
    case SDLK_MINUS:
      ZoomFollowUp(kZoomOut, state, screen, model);
      break;
    case SDLK_PERIOD:
      if (ctrl) model.Jump(SaturatingAdd(model.GetCurIter(), kCtrlStepJump));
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
        Redo(state, screen, model);
      } else if (ctrl) {
        Undo(state, screen, model);
      }
      break;
    case SDLK_y:
      if (ctrl) Redo(state, screen, model);
      break;
    case SDLK_s:
      StartSave(state, screen, model);
      break;
    case SDLK_c:
      model.ChangeColors();
      model.Draw(screen);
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

void FinishMouse(LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  if (state.mouseFollowUp) {
    state.mouseFollowUp = false;
    if (state.mouseZoomed) {
      FinishZoom(state.mouseBefore, state, screen, model);
    } else {
      FinishPan(state, screen, model);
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
      // The mouse's changes so far come first, whole, as they were made first.
      FinishMouse(state, screen, model);
      HandleKey(event.key.keysym, state, frameRate, screen, model);
      break;
    case SDL_MOUSEBUTTONDOWN:
      HandleButtonDown(event.button, state, model);
      break;
    case SDL_MOUSEBUTTONUP:
      HandleButtonUp(event.button, state, model);
      break;
    case SDL_MOUSEMOTION:
      HandleMotion(event.motion, state, screen);
      break;
    case SDL_QUIT:
      state.done = true;
      break;
    default:
      break;
  }
}
