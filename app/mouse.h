#pragma once
// What the mouse does to the view, as whole-pixel pans and zooms by two, and the drag's
// preview. The mapping is pure so it can be checked without a window.
//
// A pixel's offset is its column (row) minus width / 2 (height / 2), the pixel the view's
// centre falls on; coordinates outside the window are taken at its edge.

#include <SDL.h>

#include <cstdint>
#include <vector>

// One view change: PanPixels(panX, panY), then Zoom(zoom) unless zoom is 0.
struct MouseMove {
  int panX;
  int panY;
  float zoom;  // 0.5 in, 2 out, 0 for a pan alone
};

// A press or release moved less than this in both directions is a click, not a drag.
constexpr int kDragThreshold = 3;

// The offset of window coordinate position on a side of size pixels, clamped to the side.
int PixelOffset(int position, int size);

// The view change of a click (press and release of button in place; the wheel's buttons
// act on the press) at x, y, or nullptr-like {0, 0, 0} with ok false for other buttons:
// - left: the point becomes the centre, then zoom in by 2;
// - right: zoom out by 2 with the point kept where it is;
// - middle: the point becomes the centre;
// - wheel up / down: zoom in / out by 2 keeping the point where it is, to the nearest
//   whole pixel (a zoom in keeps an odd offset one pixel off).
bool ClickMove(int button, int x, int y, int width, int height, MouseMove& move);

// The pan that drops the picture grabbed at (fromX, fromY) at (toX, toY).
MouseMove DragMove(int fromX, int fromY, int toX, int toY);

// A left-button drag in progress: where it was grabbed, where the pointer is now, and the
// picture as it was when the drag began, which follows the pointer until the release.
struct DragState {
  bool leftDown = false;
  bool dragging = false;
  bool moved = false;  // the pointer moved since the preview was last shown
  int pressX = 0;
  int pressY = 0;
  int lastX = 0;
  int lastY = 0;
  int pitch = 0;
  int rows = 0;
  std::vector<Uint8> picture;
};

// Keeps a copy of the surface's pixels in drag.picture.
void GrabPicture(SDL_Surface* screen, DragState& drag);
// Shows drag.picture moved by (dx, dy) pixels, what moved in from outside in black.
void ShowMovedPicture(SDL_Surface* screen, const DragState& drag, int dx, int dy);
