#include "app/mouse.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr float kZoomIn = 0.5f;
constexpr float kZoomOut = 2;
constexpr int kBytesPerPixel = 4;

// Halves an offset rounding down, so odd offsets all fall the same way.
int HalfDown(int offset) { return offset >= 0 ? offset / 2 : -((1 - offset) / 2); }

}  // namespace

int PixelOffset(int position, int size) {
  const int clamped = std::clamp(position, 0, size > 0 ? size - 1 : 0);
  return clamped - size / 2;
}

bool ClickMove(int button, int x, int y, int width, int height, MouseMove& move) {
  const int dx = PixelOffset(x, width);
  const int dy = PixelOffset(y, height);
  switch (button) {
    case SDL_BUTTON_LEFT:
      move = {dx, dy, kZoomIn};
      return true;
    case SDL_BUTTON_MIDDLE:
      move = {dx, dy, 0};
      return true;
    // Zooming out about a point p, the centre c goes to p + 2 (c - p) = c - (p - c): a pan
    // by minus the offset, exact in whole pixels.
    case SDL_BUTTON_RIGHT:
    case SDL_BUTTON_WHEELDOWN:
      move = {-dx, -dy, kZoomOut};
      return true;
    // Zooming in about p, c goes to c + (p - c) / 2: half the offset.
    case SDL_BUTTON_WHEELUP:
      move = {HalfDown(dx), HalfDown(dy), kZoomIn};
      return true;
    default:
      return false;
  }
}

MouseMove DragMove(int fromX, int fromY, int toX, int toY) {
  // Moving the picture right moves the view left.
  return MouseMove{fromX - toX, fromY - toY, 0};
}

void GrabPicture(SDL_Surface* screen, DragState& drag) {
  drag.pitch = screen->pitch;
  drag.rows = screen->h;
  drag.picture.assign(static_cast<std::size_t>(screen->pitch) * static_cast<std::size_t>(screen->h), 0);
  if (SDL_LockSurface(screen) < 0) return;
  std::memcpy(drag.picture.data(), screen->pixels, drag.picture.size());
  SDL_UnlockSurface(screen);
}

void ShowMovedPicture(SDL_Surface* screen, const DragState& drag, int dx, int dy) {
  if (drag.picture.empty() || drag.pitch != screen->pitch || drag.rows != screen->h) return;
  if (SDL_LockSurface(screen) < 0) return;
  const int columns = std::min(screen->w, screen->pitch / kBytesPerPixel);
  auto* pixels = static_cast<Uint8*>(screen->pixels);
  for (int row = 0; row < screen->h; ++row) {
    Uint8* out = pixels + static_cast<std::ptrdiff_t>(row) * screen->pitch;
    std::memset(out, 0, static_cast<std::size_t>(columns) * kBytesPerPixel);
    const int from = row - dy;
    if (from < 0 || from >= screen->h) continue;
    // Columns that stay in the window after the move.
    const int first = std::max(0, dx);
    const int end = std::min(columns, columns + dx);
    if (first >= end) continue;
    const Uint8* in = drag.picture.data() + static_cast<std::ptrdiff_t>(from) * drag.pitch;
    std::memcpy(out + static_cast<std::ptrdiff_t>(first) * kBytesPerPixel,
                in + static_cast<std::ptrdiff_t>(first - dx) * kBytesPerPixel,
                static_cast<std::size_t>(end - first) * kBytesPerPixel);
  }
  SDL_UnlockSurface(screen);
  SDL_UpdateRect(screen, 0, 0, 0, 0);
}
