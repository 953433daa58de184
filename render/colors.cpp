#include "render/colors.h"

// Placeholder until the colour functions land.
Uint32 realHSVtoRGB(SDL_PixelFormat*, float, float, float) { return 0; }
Uint32 rainbow_sherbet(SDL_PixelFormat*, float, float, float) { return 0; }
Uint32 yellow_custard(SDL_PixelFormat*, float, float, float) { return 0; }
Uint32 circus(SDL_PixelFormat*, float, float, float) { return 0; }
Uint32 blue_ice(SDL_PixelFormat*, float, float, float) { return 0; }

template <typename F>
F arctan2(F, F) {
  return F(0.5);
}
template float arctan2<float>(float, float);
