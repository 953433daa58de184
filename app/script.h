#pragma once
// The fixed benchmark script of 44 individually timed model operations: 15 stages of a
// view change (none in the first), a Jump and a Draw.

#include <SDL.h>

#include <cstdio>

#include "app/clock.h"
#include "model/abstract_model.h"

// The three totals of a script run, in seconds, and whether its line was written.
struct ScriptTimes {
  double drawTime = 0;  // every Draw(screen)
  double jumpTime = 0;  // every Jump(n)
  double miscTime = 0;  // every Pan and Zoom
  int writeError = 0;   // errno of a result line that could not be written, 0 once it was
};

// Runs the script and prints its result line (no newline) to out.
ScriptTimes RunScript(SDL_Surface*& screen, AbstractModel& model, Clock& clock, std::FILE* out = stdout);
