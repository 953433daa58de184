#pragma once
// A random deep view rendered with certified deep counts and judged by the truth.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "deep/certify.h"
#include "deep/depth.h"
#include "deep/perturb.h"
#include "deep/reference.h"
#include "support/deep_stress.h"

namespace deep_stress {

// How a multi-double rung did on the pixels the first pass left uncertain.
struct RungMargins {
  size_t tried = 0;
  size_t wrong = 0;            // its counts that differ from a determinate truth
  size_t wrongCertain = 0;     // and of those, the ones it called certain
  long double leastWrongError = INFINITY;  // CertaintyError of its wrong counts
  long double mostRightError = 0;          // and the largest among its right ones below the bound
};

struct Judged {
  size_t pixels = 0;
  size_t determinate = 0;
  size_t wrong = 0;              // certified counts that differ from a determinate truth
  size_t wrongUncertified = 0;   // first-pass counts that differ from a determinate truth
  long double leastWrongError = INFINITY;  // CertaintyError of the first pass's wrong counts
  long double mostRightError = 0;          // and the largest among its right ones
  RecomputeSummary summary;
  RungMargins doubleDouble, quadDouble;
  int referenceLength = 0;
  long referenceBits = 0;
  std::vector<int32_t> counts, truth;
};

inline DeepFrame FrameOf(const StressView& view) {
  return FrameAtScale(view.width, view.height, view.scale, view.iterations);
}

template <typename T>
void RenderCertified(const StressView& view, Judged& judged) {
  const DeepFrame frame = FrameOf(view);
  const long double spacing = std::min(frame.spanRe / frame.width, frame.spanIm / frame.height);
  const long double magnitude = std::max(std::fabs(std::strtold(view.re.c_str(), nullptr)),
                                         std::fabs(std::strtold(view.im.c_str(), nullptr)));
  const long minBits = ReferenceBits(spacing, magnitude);
  const ReferenceOrbit reference = ComputeTrustedReference(view.re, view.im, minBits, view.iterations);
  judged.referenceLength = reference.Length();
  judged.referenceBits = reference.bits;
  CertifiedPixels<T> pixels(reference, frame, minBits);
  const size_t n = static_cast<size_t>(view.width) * view.height;
  judged.counts.assign(n, 0);
  std::vector<T> zRe(n), zIm(n), dRe(n), dIm(n);
  std::vector<uint8_t> certain(n);
  DeepPixels<T> out{judged.counts.data(), zRe.data(), zIm.data(), dRe.data(), dIm.data(), certain.data()};
  pixels.Rows(0, view.height, out);
  judged.summary = pixels.Summary();
  // The first pass alone, for the bound's margins.
  const long double unit = DerivativeUnit(frame);
  std::vector<size_t> uncertain;
  for (int r = 0; r < view.height; ++r) {
    for (int k = 0; k < view.width; ++k) {
      const size_t i = static_cast<size_t>(r) * view.width + k;
      if (judged.truth[i] == kIndeterminate) continue;
      const DeepPixel<T> first = PerturbPixelAt(pixels.Orbit(), &pixels.Skips(), frame, k, r);
      const long double error = CertaintyError(first.maxSquared, kCertaintyRoundoff<T>,
                                               first.count < 0 ? frame.iterations : first.count, ColumnOffset(frame, k),
                                               RowOffset(frame, r), reference.bits, unit);
      if (first.count != judged.truth[i]) {
        ++judged.wrongUncertified;
        judged.leastWrongError = std::min(judged.leastWrongError, error);
      } else if (error < kCertainBound) {
        judged.mostRightError = std::max(judged.mostRightError, error);
      }
      if (!first.certain) uncertain.push_back(i);
    }
  }
  // Each multi-double rung alone on the pixels the first pass left uncertain, for its bound's margins.
  const long multiBits = MultiDoubleBits(reference);
  for (const Rung rung : {Rung::kDoubleDouble, Rung::kQuadDouble}) {
    RungMargins& margins = rung == Rung::kDoubleDouble ? judged.doubleDouble : judged.quadDouble;
#pragma omp parallel for schedule(dynamic, 1)
    for (size_t u = 0; u < uncertain.size(); ++u) {
      const size_t i = uncertain[u];
      const int k = static_cast<int>(i % view.width), r = static_cast<int>(i / view.width);
      const auto pixel =
          pixels.Ladder()->AtRung(rung, ColumnOffset(frame, k), RowOffset(frame, r), frame.iterations, unit);
      if (pixel == nullptr) continue;
      const long double error = CertaintyError(pixel->maxSquared, RungRoundoff(rung),
                                               pixel->count < 0 ? frame.iterations : pixel->count, ColumnOffset(frame, k),
                                               RowOffset(frame, r), multiBits, unit);
#pragma omp critical
      {
        ++margins.tried;
        if (pixel->count != judged.truth[i]) {
          ++margins.wrong;
          margins.wrongCertain += pixel->certain;
          margins.leastWrongError = std::min(margins.leastWrongError, error);
        } else if (error < kCertainBound) {
          margins.mostRightError = std::max(margins.mostRightError, error);
        }
      }
    }
  }
}

inline Judged Judge(const StressView& view) {
  Judged judged;
  judged.truth = Truth(view);
  const DeepFrame frame = FrameOf(view);
  const long double spacing = std::min(frame.spanRe / frame.width, frame.spanIm / frame.height);
  if (DeltaTypeFor(spacing) == DeltaType::kLongDouble) {
    RenderCertified<long double>(view, judged);
  } else {
    RenderCertified<double>(view, judged);
  }
  judged.pixels = judged.truth.size();
  for (size_t i = 0; i < judged.truth.size(); ++i) {
    if (judged.truth[i] == kIndeterminate) continue;
    ++judged.determinate;
    // Adds 1 for a mismatch: truth 12, -2, -1 against counts 12, 40, 30 gives two determinate
    // pixels and one wrong.
    judged.wrong += judged.counts[i] != judged.truth[i];
  }
  return judged;
}

}  // namespace deep_stress
