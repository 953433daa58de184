#pragma once
// A tile engine's pixels into a band's RGB rows: the engine's own Draw paints a software
// surface, whose words are then written as a 24-bit display shows them.

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/mandel_model.h"
#include "engine/pixel_memory.h"
#include "render/palette.h"

// z (two T), alive, dirty, the count and the surface word of each of a tile row's columns.
template <typename T>
size_t TileBytesPerRow(int columns) {
  return static_cast<size_t>(columns) * (2 * sizeof(T) + 2 + sizeof(int32_t) + sizeof(Uint32));
}

struct SurfaceDeleter {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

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
  // A software surface over the words. In the program, SDL's surface calls are its own
  // (renderer/sdl_stand_in.cpp), so it needs none of SDL; the tests make it through SDL.
  std::unique_ptr<SDL_Surface, SurfaceDeleter> surface(SDL_CreateRGBSurfaceFrom(
      painted, columns, rows, 32, columns * 4, kRedMask, kGreenMask, kBlueMask, 0));
  if (!surface) throw std::bad_alloc();
  SDL_Surface* target = surface.get();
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
