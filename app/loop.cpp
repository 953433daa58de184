#include "app/loop.h"

// Placeholder until the frame loop lands: a timed run steps to its limit.
void RunLoop(Settings& settings, SDL_Surface*& screen, AbstractModel& model, double, Clock&) {
  if (!settings.showTiming) return;
  while (model.GetCurIter() < settings.iterLimit) {
    model.Step();
    model.ReDraw(screen);
  }
}
