#pragma once
// The frame loop: compute, draw, advance towards the visible depth, pace, handle events.
// Each pass is split into phases that can be called one by one.

#include <SDL.h>

#include <cstdint>
#include <cstdio>

#include "app/caption.h"
#include "app/clock.h"
#include "app/history.h"
#include "app/mouse.h"
#include "app/save.h"
#include "app/work.h"
#include "app/settings.h"
#include "model/abstract_model.h"

// The loop's own state; the key actions change it too.
struct LoopState {
  bool done = false;
  bool paused = false;
  int pendingSteps = 0;   // single steps asked for and not yet taken
  int stepsPerFrame = 1;  // Step() calls per computing pass, at least 1
  int visIter = 0;        // the probe's answer after the last zoom key; drives the advance
  double lastFrame = 0;   // clock at the end of the last pacing step
  double miscStart = 0;   // clock at which the current misc period began
  double drawTime = 0;
  double calcTime = 0;
  double jumpTime = 0;
  double miscTime = 0;
  int writeError = 0;     // errno of a status line that could not be written; 0 while all were
  ViewHistory history;    // the views left by pans and zooms, for undo and redo
  DragState drag;         // the left button's drag, while it is held
  // Mouse view changes of one queue share one follow-up, made when the queue is empty (or
  // before a key), so clicks that come faster than the picture can follow are merged.
  bool mouseFollowUp = false;
  bool mouseZoomed = false;  // the merged changes include a zoom
  int mouseBefore = 0;       // the depth shown before the first of them
  bool stepBackPending = false;  // step backs pressed in this queue, made at its end
  int stepBackTarget = 0;
  SlicedJump work;           // a long jump, made in bands between the passes' events
  PictureSave save;          // the window's picture being written, a band per pass
  std::string notice;        // a message for the title, taken by the next caption update
};

// Everything a pass works on besides its own state; the loop owns none of it.
struct LoopContext {
  Settings& settings;
  SDL_Surface*& screen;
  AbstractModel& model;
  Clock& clock;
  std::FILE* out;  // receives the status line of a timed run
  CaptionKeeper* caption = nullptr;  // keeps the window title on the view, when given
};

// Visible depths above this are not trusted to drive the advance: the probe's highest answer.
constexpr int kMaxAdvanceVisIter = kProbeLimit - 1;

// Whether this pass computes: a timed run below its limit, running, or a pending single step.
bool PassComputes(LoopContext& context, const LoopState& state);
// Steps (unless the advance is catching up), redraws, advances by eighths of visIter and,
// in a timed run, prints the status line; a line that cannot be written ends the run. Each
// phase is timed by its own pair of readings.
void ComputePass(LoopContext& context, LoopState& state);
// Ends a timed run at its limit, or sleeps away the rest of the frame period.
void EndOrPace(LoopContext& context, LoopState& state);
// The microseconds to sleep: (period - elapsed) * 1000000 / divisor, truncated and
// saturated to 32 bits; 0 when nothing is left of the period.
std::uint32_t PacingMicroseconds(double period, double elapsed, double divisor);
// Hands every queued event to the key actions until the queue is empty.
void DrainEvents(LoopContext& context, LoopState& state);
// One whole pass: decide, compute, end or pace, events, then the caption.
void RunPass(LoopContext& context, LoopState& state);

// Runs until a quit key, a closed window, or a timed run reaching settings.iterLimit or
// failing to write its status line. Returns the errno of that failure, or 0.
int RunLoop(Settings& settings, SDL_Surface*& screen, AbstractModel& model, double startTime, Clock& clock,
            std::FILE* out = stdout);
