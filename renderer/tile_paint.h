#pragma once
// A tile engine's pixels into a band's RGB rows: the engine's own Draw paints a software
// surface, whose words are then written as a 24-bit display shows them.

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "engine/mandel_model.h"
#include "engine/pixel_memory.h"
#include "render/palette.h"

// z (two T), alive, dirty, the count and the surface word of each of a tile row's columns.
template <typename T>
size_t TileBytesPerRow(int columns) {
  return static_cast<size_t>(columns) * (2 * sizeof(T) + 2 + sizeof(int32_t) + sizeof(Uint32));
}

// Paints engine (a tile of engine.width columns and engine.height rows) with colour scheme
// colorIndex into rgb, the band's packed rows of pictureWidth pixels, from firstColumn on.
// The surface's words take the caller's block, kept from tile to tile: fresh pages cost
// more than painting them on a large picture.
template <typename T>
void PaintTileRgb(MandelModel<T>& engine, int colorIndex, int pictureWidth, int firstColumn, uint8_t* rgb,
                  PixelMemory& words) {
  constexpr Uint32 kRedMask = 0xff0000, kGreenMask = 0xff00, kBlueMask = 0xff;
  const int columns = engine.width, rows = engine.height;
  SetColors(engine, colorIndex);
  // Left uninitialised: Draw paints every word, and zeroing them first took a tenth of
  // the whole set's time on one thread.
  words.Reserve(static_cast<size_t>(columns) * rows * sizeof(Uint32));
  Uint32* const painted = reinterpret_cast<Uint32*>(words.data());
  // A software surface over the words, made here as SDL makes one: locking it is all the
  // painting asks of SDL, so the program itself needs none of SDL (renderer/sdl_stand_in.cpp).
  SDL_PixelFormat format{};
  format.BitsPerPixel = 32;
  format.BytesPerPixel = 4;
  format.Aloss = 8;
  format.Rshift = 16;
  format.Gshift = 8;
  format.Rmask = kRedMask;
  format.Gmask = kGreenMask;
  format.Bmask = kBlueMask;
  format.alpha = SDL_ALPHA_OPAQUE;
  SDL_Surface surface{};
  surface.flags = SDL_SWSURFACE | SDL_PREALLOC;
  surface.format = &format;
  surface.w = columns;
  surface.h = rows;
  surface.pitch = static_cast<Uint16>(columns * 4);
  surface.pixels = painted;
  surface.clip_rect.w = static_cast<Uint16>(columns);
  surface.clip_rect.h = static_cast<Uint16>(rows);
  surface.refcount = 1;
  SDL_Surface* target = &surface;
  engine.Draw(target);

  // A 24-bit display shows the word's three low bytes: red from bits 16-23.
  const size_t rowBytes = static_cast<size_t>(pictureWidth) * 3;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < rows; ++r) {
    uint8_t* out = rgb + rowBytes * static_cast<size_t>(r) + static_cast<size_t>(firstColumn) * 3;
    const Uint32* in = painted + static_cast<size_t>(r) * columns;
    for (int k = 0; k < columns; ++k) {
      out[3 * k] = static_cast<uint8_t>(in[k] >> 16);
      out[3 * k + 1] = static_cast<uint8_t>(in[k] >> 8);
      out[3 * k + 2] = static_cast<uint8_t>(in[k]);
    }
  }
}
