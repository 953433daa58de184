#pragma once
// Deep frames: every pixel perturbed about one high-precision reference orbit at the
// view's centre, with linear skips, and painted by the engine's own Draw from its value
// Z(m) + z and its first escape count, so a deep picture has the explorer's colours.

#include <memory>
#include <string>

#include "deep/certify.h"
#include "deep/reference.h"
#include "renderer/frame.h"

// The reference precision a view of this size needs.
long DeepReferenceBits(const Position& view, int width, int height);

// The source for a deep frame; reference must be the orbit at the view's centre, computed
// to the frame's limit at no fewer bits than DeepReferenceBits and trusted
// (ComputeTrustedReference). Every count is certain: those that perturbation cannot
// settle are computed again with more precision, and summary, when given, gets how many
// when the source is destroyed. A band's rows are shown on progress, when given, as they
// are done (their recomputation included).
std::unique_ptr<BandSource> MakeDeepSource(const FrameSpec& spec, const ReferenceOrbit& reference,
                                           Progress* progress = nullptr, RecomputeSummary* summary = nullptr,
                                           int tileColumns = kTileColumns);
// What that source's WorkBytesPerRow will be.
size_t DeepWorkBytesPerRow(const FrameSpec& spec);
// What the reference orbit, its copies in the delta types and the skip tables take at most.
size_t DeepOrbitBytes(const FrameSpec& spec);
