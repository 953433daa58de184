#pragma once
// What each SDL event does to the loop state, the frame rate and the model.
//
// Shift is keysym.mod & KMOD_SHIFT (either Shift key), Ctrl is keysym.mod & KMOD_CTRL
// (either Ctrl key); Alt, Meta, Caps Lock and Num Lock are ignored. Keys outside the
// table, key releases and other event types do nothing.

#include <SDL.h>

#include "app/loop.h"
#include "model/abstract_model.h"
#include "render/continuous_colors.h"

// A key press goes to HandleKey, SDL_QUIT sets done, mouse buttons and motion to the mouse
// actions (app/mouse.h); anything else is ignored. A mouse change's follow-up and a step
// back wait for FinishQueue, which the loop calls once the queue is empty.
void HandleEvent(const SDL_Event& event, LoopState& state, float& frameRate, SDL_Surface*& screen,
                 AbstractModel& model);
// What waits for the end of the queue: FinishMouse, then a step back's Clear and jump.
void FinishQueue(LoopState& state, SDL_Surface*& screen, AbstractModel& model);
// The follow-up of the mouse changes since the last call, and the drag's preview.
void FinishMouse(LoopState& state, SDL_Surface*& screen, AbstractModel& model);
// Starts a step back that waits: the view cleared, the jump to its target begun.
void FlushStepBack(LoopState& state, AbstractModel& model);
// Runs the jump under way for budget seconds (budget <= 0: to its end), then Draws if its
// action asked for that; true once no jump is left.
bool FinishWork(LoopState& state, SDL_Surface*& screen, AbstractModel& model, Clock& clock, double budget);
// The depth the picture shows, or is being brought to by a jump under way.
int ShownDepth(const LoopState& state, AbstractModel& model);
// The failed save's reason on standard error and in the title.
void ReportSaveFailure(LoopState& state);
void HandleKey(const SDL_keysym& key, LoopState& state, float& frameRate, SDL_Surface*& screen,
               AbstractModel& model);

// The smooth colouring that g and -g switch on: the escape value through a gradient.
const ContinuousColors& SmoothColors();

// The left bracket: above 5 divide by 1.5 and round, down to 1 by ones, 0 stays 0.
float FrameRateDown(float frameRate);
// The right bracket: above 5 multiply by 1.5 and round, without bound; 0 stays 0.
float FrameRateUp(float frameRate);
