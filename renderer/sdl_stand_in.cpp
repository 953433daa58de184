// The renderer paints only software surfaces that it makes over its own memory
// (renderer/tile_paint.h), and the painting calls just these three of SDL's functions on
// them. Defined here, in the program alone, they spare it loading SDL and the audio,
// display and terminal libraries that SDL loads (38 of them), which took 6 ms of every
// start. The tests, which link SDL itself, paint the same surfaces through SDL's own.

#include <SDL.h>

extern "C" {

int SDL_LockSurface(SDL_Surface* surface) {
  ++surface->locked;
  return 0;
}

void SDL_UnlockSurface(SDL_Surface* surface) {
  if (surface->locked > 0) --surface->locked;
}

// A surface that is not a window's has nothing to show.
void SDL_UpdateRect(SDL_Surface*, Sint32, Sint32, Uint32, Uint32) {}

}  // extern "C"
