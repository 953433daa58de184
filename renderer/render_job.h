#pragma once
// The whole run of the renderer: every requested picture, in bands within the budget.

#include <cstdio>

#include "renderer/render_options.h"

constexpr int kExitRenderBadRequest = 1;
constexpr int kExitRenderOutOfMemory = 3;
constexpr int kExitRenderWriteFailed = 4;

// Renders what options ask for, with progress on progressStream when it is not null.
// Returns the exit status: 0, or one of the above after one line on standard error.
int RunRender(const RenderOptions& options, std::FILE* progressStream);
