#pragma once
// The fixed benchmark script of 44 individually timed model operations.

#include <SDL.h>

#include "app/clock.h"
#include "model/abstract_model.h"

// Runs the script and prints its result line (no newline) to standard output.
void RunScript(SDL_Surface*& screen, AbstractModel& model, Clock& clock);
