#pragma once
// The whole run of the renderer: every requested picture, in bands within the budget.

#include <cstdio>
#include <string>

#include "deep/certify.h"
#include "renderer/render_options.h"

constexpr int kExitRenderBadRequest = 1;
constexpr int kExitRenderOutOfMemory = 3;
constexpr int kExitRenderWriteFailed = 4;

// Renders what options ask for, with progress on progressStream when it is not null.
// Returns the exit status: 0, or one of the above after one line on standard error. A run
// with deep frames ends, unless quiet, with one line on standard error that says how many
// pixels were computed again and at which precision (DescribeRecompute).
int RunRender(const RenderOptions& options, std::FILE* progressStream);

// "deep counts: 2073600 pixels, 31020 recomputed with long double deltas, 1207 in MPFR at
// 402 to 977 bits"
std::string DescribeRecompute(const RecomputeSummary& summary);
