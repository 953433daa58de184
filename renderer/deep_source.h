#pragma once
// Deep frames: every pixel perturbed about one high-precision reference orbit at the
// view's centre, with linear skips, and painted by the engine's own Draw from its value
// Z(m) + z and its first escape count, so a deep picture has the explorer's colours.

#include <memory>
#include <string>

#include "deep/reference.h"
#include "renderer/frame.h"

// The reference precision a view of this size needs.
long DeepReferenceBits(const Position& view, int width, int height);

// The source for a deep frame; reference must be the orbit at the view's centre, computed
// to the frame's limit at no fewer bits than DeepReferenceBits. A band's rows are shown on
// progress, when given, as they are done.
std::unique_ptr<BandSource> MakeDeepSource(const FrameSpec& spec, const ReferenceOrbit& reference,
                                           Progress* progress = nullptr, int tileColumns = kTileColumns);
// What that source's WorkBytesPerRow will be.
size_t DeepWorkBytesPerRow(const FrameSpec& spec);
// What the reference orbit, its copy in the delta type and the skip table take at most.
size_t DeepOrbitBytes(const FrameSpec& spec);
