#include "app/keys.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The probe looks this far for the depth at which a zoomed view shows something new.
constexpr int kVisIterLimit = 10000;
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

void PanFollowUp(float dx, float dy, const LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  model.Pan(dx, dy);
  if (state.paused) {
    model.CatchUp();
  } else {
    model.Step();
  }
  model.Draw(screen);
}

void ZoomFollowUp(float factor, LoopState& state, SDL_Surface*& screen, AbstractModel& model) {
  const int before = model.GetCurIter();
  model.Zoom(factor);
  state.visIter = model.GetVisIter(kVisIterLimit);
  // Paused, the picture returns to its old depth at once; running, the loop rebuilds it.
  if (state.paused) {
    model.Jump(before);
  } else {
    model.Step();
  }
  model.Draw(screen);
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

void HandleEvent(const SDL_Event& event, LoopState& state, float& frameRate, SDL_Surface*& screen,
                 AbstractModel& model) {
  switch (event.type) {
    case SDL_KEYDOWN:
      HandleKey(event.key.keysym, state, frameRate, screen, model);
      break;
    case SDL_QUIT:
      state.done = true;
      break;
    default:
      break;
  }
}
