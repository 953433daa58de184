#pragma once
// The frame loop: compute, draw, advance towards the visible depth, pace, handle events.

#include <SDL.h>

#include "app/clock.h"
#include "app/settings.h"
#include "model/abstract_model.h"

// Runs until a quit key, a closed window, or a timed run reaching settings.iterLimit.
void RunLoop(Settings& settings, SDL_Surface*& screen, AbstractModel& model, double startTime, Clock& clock);
