#pragma once
// The views the benchmark script visits, for benchmarks that time one operation per view.

#include <SDL.h>

#include <vector>

#include "model/position.h"

constexpr int kBenchWidth = 640;
constexpr int kBenchHeight = 480;

// The start view and the view after each of the script's 14 view changes, at 640x480.
std::vector<Position> ScriptViews();

// The window surface on SDL's dummy driver, opened once.
SDL_Surface*& BenchScreen();
