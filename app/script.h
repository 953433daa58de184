#pragma once
// The fixed benchmark script of 44 individually timed model operations: 15 stages of a
// view change (none in the first), a Jump and a Draw.

#include <SDL.h>

#include <cstdio>

#include "app/clock.h"
#include "model/abstract_model.h"

enum class ViewChange { kNone, kPan, kZoom };

struct ScriptStage {
  ViewChange change;
  float first;   // the pan's dx, or the zoom factor
  float second;  // the pan's dy
  int jumpTo;
};

// The stages in order, also replayed by the benchmarks. None of the zoom factors is 2 or
// 0.5, so each zoom restarts its view and the Jump that follows computes it anew; the pans
// keep what stays in view.
inline constexpr ScriptStage kScriptStages[] = {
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

// The three totals of a script run, in seconds, and whether its line was written.
struct ScriptTimes {
  double drawTime = 0;  // every Draw(screen)
  double jumpTime = 0;  // every Jump(n)
  double miscTime = 0;  // every Pan and Zoom
  int writeError = 0;   // errno of a result line that could not be written, 0 once it was
};

// Runs the script and prints its result line (no newline) to out.
ScriptTimes RunScript(SDL_Surface*& screen, AbstractModel& model, Clock& clock, std::FILE* out = stdout);
