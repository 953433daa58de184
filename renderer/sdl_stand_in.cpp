// The renderer paints only software surfaces over its own memory (renderer/tile_paint.h),
// and makes, paints and frees them through just these five of SDL's functions. Defined
// here, in the program alone, they spare it loading SDL and the audio, display and
// terminal libraries that SDL loads (38 of them), which took 6 ms of every start. The
// tests, which link SDL itself, make and paint the same surfaces through SDL's own: a
// surface made here is not one that every SDL build could lock.

#include <SDL.h>

#include <new>

namespace {

// The shift of a mask's lowest bit and the bits it lacks of eight, as SDL keeps them.
void MaskFields(Uint32 mask, Uint8& shift, Uint8& loss) {
  shift = 0;
  loss = 8;
  if (mask == 0) return;
  while ((mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  while ((mask & 1) != 0 && loss > 0) {
    mask >>= 1;
    --loss;
  }
}

}  // namespace

extern "C" {

SDL_Surface* SDL_CreateRGBSurfaceFrom(void* pixels, int width, int height, int depth, int pitch, Uint32 Rmask,
                                      Uint32 Gmask, Uint32 Bmask, Uint32 Amask) {
  // Only what the painting makes: 32-bit true colour.
  if (depth != 32 || width < 0 || height < 0 || pitch < 0 || pitch > 0xffff || width > 0xffff) return nullptr;
  auto* format = new (std::nothrow) SDL_PixelFormat{};
  auto* surface = new (std::nothrow) SDL_Surface{};
  if (format == nullptr || surface == nullptr) {
    delete format;
    delete surface;
    return nullptr;
  }
  format->BitsPerPixel = 32;
  format->BytesPerPixel = 4;
  MaskFields(Rmask, format->Rshift, format->Rloss);
  MaskFields(Gmask, format->Gshift, format->Gloss);
  MaskFields(Bmask, format->Bshift, format->Bloss);
  MaskFields(Amask, format->Ashift, format->Aloss);
  format->Rmask = Rmask;
  format->Gmask = Gmask;
  format->Bmask = Bmask;
  format->Amask = Amask;
  format->alpha = SDL_ALPHA_OPAQUE;
  surface->flags = SDL_SWSURFACE | SDL_PREALLOC;
  surface->format = format;
  surface->w = width;
  surface->h = height;
  surface->pitch = static_cast<Uint16>(pitch);
  surface->pixels = pixels;
  surface->clip_rect.w = static_cast<Uint16>(width);
  surface->clip_rect.h = static_cast<Uint16>(height);
  surface->refcount = 1;
  return surface;
}

void SDL_FreeSurface(SDL_Surface* surface) {
  if (surface == nullptr || --surface->refcount > 0) return;
  delete surface->format;
  delete surface;
}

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
