#pragma once
// The vector units of this processor that the operating system keeps the registers of,
// as Highway's target bits: the same answer as Highway's own SupportedTargets(), which the
// renderer's program gives from here so that it need not load Highway's library (whose
// start-up measures its timer: 4 ms of every picture).

#include <cstdint>

int64_t DetectedVectorUnits();
