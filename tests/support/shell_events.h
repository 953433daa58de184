#pragma once
// What the shell's tests feed it: the start view of a small window, key presses, and an
// exact comparison of the views that come out.

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/options.h"
#include "app/settings.h"
#include "model/position.h"
#include "model/view_text.h"
#include "support/same_bits.h"

// The view a window of this size starts on when no option names one.
inline Position SmallStartView(int width, int height) {
  Settings small;
  small.width = width;
  small.height = height;
  return StartPosition(small);
}

inline SDL_Event KeyEvent(SDLKey sym, int mod = KMOD_NONE, Uint8 type = SDL_KEYDOWN) {
  SDL_Event event{};
  event.type = type;
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = static_cast<SDLMod>(mod);
  return event;
}

// Centre and spans bit for bit; a failure prints both views exactly.
inline ::testing::AssertionResult SamePosition(const Position& a, const Position& b) {
  if (SameBits(a.centerRe, b.centerRe) && SameBits(a.centerIm, b.centerIm) && SameBits(a.spanRe, b.spanRe) &&
      SameBits(a.spanIm, b.spanIm)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << ExactNumber(a.centerRe) << "," << ExactNumber(a.centerIm) << " span "
                                       << ExactNumber(a.spanRe) << "x" << ExactNumber(a.spanIm) << " vs "
                                       << ExactNumber(b.centerRe) << "," << ExactNumber(b.centerIm) << " span "
                                       << ExactNumber(b.spanRe) << "x" << ExactNumber(b.spanIm);
}
