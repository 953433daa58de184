#pragma once
// The escape-time engine: the complete per-pixel state of one view of z <- z^2 + c
// at one precision T, kept between frames so the picture deepens one iteration at a time.
//
// Per-pixel arrays are parallel, row-major, indexed row * width + column; row 0 is the
// top of the window and has the smallest imaginary part. c is stored once per column
// (cRe) and once per row (cIm).

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/pixel_memory.h"
#include "render/colors.h"

// How far the visible-iteration probe looks for the first visible escape, for Jump's
// untested blocks and for the shell's advance after a zoom.
constexpr int kProbeLimit = 10000;

struct ContinuousColors;

template <typename T>
class MandelModel final {
 public:
  int width;
  int height;
  int curIter;     // the iteration the whole view has reached
  int targetIter;  // the depth before the last Pan or Zoom, for CatchUp; 0 for none
  long double centerRe;
  long double centerIm;
  long double spanRe;
  long double spanIm;
  T* zRe;
  T* zIm;
  T* cRe;
  T* cIm;
  uint8_t* alive;
  uint8_t* dirty;
  uint8_t forceRepaint;
  int32_t* iterCount;
  T escapeRadius;
  T bailout;
  ColorFunc* palette;
  ColorFunc colorFunc;
  int colorIndex;
  int colorCount;
  // The smooth colouring, painted instead of colorFunc while set (the shell's choice,
  // kept across engines by the facade); null for the five schemes.
  const ContinuousColors* continuous = nullptr;

  // memory, when given, is a block left by an earlier engine: reused when it is large
  // enough, else released before the arrays are allocated.
  MandelModel(int width, int height, long double centerRe, long double centerIm,
              long double spanRe, long double spanIm, PixelMemory memory = PixelMemory());
  MandelModel(const MandelModel&) = delete;
  MandelModel& operator=(const MandelModel&) = delete;

  // Iterates every alive pixel below count n until it escapes or reaches n; curIter = n.
  virtual void Jump(int n);
  // One iteration for every alive pixel that is not ahead of the view; curIter + 1.
  virtual void Step();
  // Marks every pixel and repaints the whole surface.
  virtual void Draw(SDL_Surface*& screen);
  // Paints the marked pixels into the surface and shows it.
  virtual void ReDraw(SDL_Surface*& screen);

  // Resets every pixel and both counters for the current view and recomputes c.
  void Clear();
  // Jump(n) with the probe's answer given: a band of a larger view passes the whole view's
  // probe, so its pixels run the same untested blocks as they would in the whole view.
  void JumpWithProbe(int n, int probe);
  // JumpWithProbe's work on the rows [firstRow, endRow) alone, the counters left as they
  // are: every pixel's arithmetic is its own, so jumping all rows in bands of any sizes,
  // in any order, then setting curIter = n, gives JumpWithProbe(n, probe) to the bit.
  void JumpBand(int n, int probe, int firstRow, int endRow);
  // The lowest escape count known or found on the sampled border below limit, or 0.
  int GetVisIter(int limit);
  // Moves the view by whole pixels, keeping the pixels that stay in the window.
  void Pan(float dx, float dy);
  // Moves the view by sx columns and sy rows, keeping pixels like Pan; the new centre is
  // exactly the old view's c of the pixel that was sx, sy from the centre.
  void PanPixels(int sx, int sy);
  // Scales both spans about the centre; exactly 2 or 0.5 keeps the work still valid.
  void Zoom(float factor);
  // Whether Zoom(factor) keeps work: a factor of exactly 2 or 0.5 on sides that are
  // multiples of four (the central block and the quarter grid need whole quarters).
  bool ZoomKeepsWork(float factor) const {
    return (factor == 2.0f || factor == 0.5f) && width % 4 == 0 && height % 4 == 0;
  }

  // Not virtual: the owner always destroys the engine through its concrete type.
  ~MandelModel();
  // Hands the block that holds the per-pixel arrays to the caller, for the next engine;
  // this engine is left without arrays and may only be destroyed.
  PixelMemory ReleaseMemory();

  // The bytes of the per-pixel arrays of a width x height engine: a block of at least
  // these many, given to the constructor, is used as it is.
  static std::size_t BlockBytes(int width, int height);

  // Number of pixels, as the index type of the per-pixel arrays.
  int PixelCount() const { return width * height; }
  // Maps the moved view, then moves the pixel arrays sx columns and sy rows (or resets
  // them all) and sets the counters as a pan does.
  void MovePixels(int sx, int sy, bool keepsNothing);
  // Recomputes cIm for every row and then cRe for every column from the view fields.
  void MapPixelsToPlane();
  // Puts count consecutive pixels from first into the state that Clear gives them (dirty
  // is left alone), each array as one block.
  void ResetRun(int first, int count) {
    if (count <= 0) return;
    std::fill_n(zRe + first, count, T(0));
    std::fill_n(zIm + first, count, T(0));
    std::memset(alive + first, 1, static_cast<size_t>(count));
    std::fill_n(iterCount + first, count, 0);
  }

 private:
  PixelMemory memory_;  // holds zRe, zIm, cRe, cIm, iterCount, alive and dirty
};

extern template class MandelModel<float>;
extern template class MandelModel<double>;
extern template class MandelModel<long double>;
