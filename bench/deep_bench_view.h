#pragma once
// The deep benchmarks' view at 1e-100: the period-135 mini-brot beside the preperiodic
// point i (found by ball-period search and Newton's method in MPFR), with its filaments.

constexpr const char* kCenterRe =
    "-0.0000000000000000000000000000000000000000000000000047943575770701571007254072122678190"
    "1857406213346232957605527";
constexpr const char* kCenterIm =
    "1.00000000000000000000000000000000000000000000000000239232710040777072767144288694987204"
    "790790457545609581646388";
