#pragma once
// The team of the passes that move or reset the whole view (Pan, Zoom, Clear): it shares
// the work only when the view is large enough to repay waking it.

#include "engine/team.h"

// Below this many pixels such a pass runs on the calling thread alone: it is a few
// passes of memory traffic, cheaper than starting the team's threads.
constexpr int kParallelViewChangePixels = 1 << 14;

// The team for a view change of a view of the given size.
inline int ViewChangeTeam(int pixels) {
  return pixels >= kParallelViewChangePixels ? TeamSize() : 1;
}
