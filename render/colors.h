#pragma once
// The five colour functions and the angle that gives the renderer its hue.
//
// Each takes a hue, a saturation and a value and returns a 32-bit pixel laid out
// for red in bits 16-23, green in 8-15 and blue in 0-7; bits 24-31 receive values
// too. The pixel format is accepted but never consulted. Out-of-range and NaN inputs
// give what x86-64 gives: a value that does not fit truncates to the "indefinite" integer
// (so its byte is 0), and the sextant's shift is taken modulo 32, so a NaN hue reads
// sextant 0's fields.

#include <SDL.h>

#include <cstdint>

using ColorFunc = Uint32 (*)(SDL_PixelFormat* format, float hue, float saturation, float value);

Uint32 realHSVtoRGB(SDL_PixelFormat* format, float hue, float saturation, float value);
Uint32 rainbow_sherbet(SDL_PixelFormat* format, float hue, float saturation, float value);
Uint32 yellow_custard(SDL_PixelFormat* format, float hue, float saturation, float value);
Uint32 circus(SDL_PixelFormat* format, float hue, float saturation, float value);
Uint32 blue_ice(SDL_PixelFormat* format, float hue, float saturation, float value);

// 0.5 plus the approximate angle of (x, y) as a signed fraction of a turn, in [0, 1].
template <typename F>
F arctan2(F y, F x);
extern template float arctan2<float>(float, float);
