// Deep zoom: the reference orbit, the skip table and a whole 1920x1080 picture with and
// without linear skips, on a view at 1e-100 with a limit of 100,000 iterations: the
// period-135 mini-brot beside the preperiodic point i (found by ball-period search and
// Newton's method in MPFR), with its filaments around it. Then whole pictures with every
// count certain (and, for comparison, the perturbed pass alone) on that view and on a
// random one at 5e-101 (seed 101 of the deep stress test's descent, with 100,000
// iterations), where a tenth of the first pass's counts are wrong, and that view's
// first pass alone in vector lanes. Never run by the test suite.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "deep/certify.h"
#include "deep/depth.h"
#include "deep/multi_double.h"
#include "deep/multi_double_lanes.h"
#include "deep/perturb.h"
#include "deep/perturb_lanes.h"
#include "deep/reference.h"
#include "deep/skip_table.h"
#include "deep_bench_view.h"

namespace {

constexpr long double kScale = 1e-100L;
constexpr int kWidth = 1920, kHeight = 1080, kIterations = 100000;

DeepFrame Frame() { return FrameAtScale(kWidth, kHeight, kScale, kIterations); }

long Bits() { return ReferenceBits(Frame().spanIm / kHeight, 1); }

const ReferenceOrbit& Reference() {
  static const ReferenceOrbit orbit = ComputeReference(kCenterRe, kCenterIm, Bits(), kIterations);
  return orbit;
}

void DeepReferenceOrbit(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ComputeReference(kCenterRe, kCenterIm, Bits(), kIterations));
  state.counters["bits"] = static_cast<double>(Bits());
}

void DeepSkipTable(benchmark::State& state) {
  const DeltaOrbit<double> orbit(Reference());
  const double cMax = static_cast<double>(LargestOffset(Frame()));
  size_t entries = 0, bytes = 0;
  for (auto _ : state) {
    const SkipTable<double> table(orbit.data(), orbit.length, cMax);
    entries = table.EntryCount();
    bytes = table.Bytes();
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}

// The whole picture's counts and values, every pixel perturbed; with skips or without.
void DeepPicture(benchmark::State& state) {
  const bool withSkips = state.range(0) != 0;
  const DeepFrame frame = Frame();
  const DeltaOrbit<double> orbit(Reference());
  const SkipTable<double> table(orbit.data(), orbit.length, static_cast<double>(LargestOffset(frame)));
  std::vector<int32_t> counts(static_cast<size_t>(kWidth) * kHeight);
  std::vector<double> zRe(counts.size()), zIm(counts.size());
  for (auto _ : state) {
    PerturbRows(orbit, withSkips ? &table : nullptr, frame, 0, kHeight, counts.data(), zRe.data(), zIm.data());
    benchmark::ClobberMemory();
  }
  long long iterations = 0;
  for (const int32_t count : counts) iterations += count < 0 ? kIterations : count;
  state.counters["iterations"] = static_cast<double>(iterations);
}

// A whole picture with every count certain (certify 1), or the perturbed pass alone (0),
// on the README's view (random 0) or the random one (random 1); the certified double pixels
// in vector lanes (lanes 1), pixel by pixel (0), or where the lanes win (2: the renderer's
// choice). The reference is trusted.
void DeepCertifiedPicture(benchmark::State& state) {
  const bool random = state.range(0) != 0;
  const bool certify = state.range(1) != 0;
  const LaneUse lanes = state.range(2) == 0 ? LaneUse::kNever : state.range(2) == 1 ? LaneUse::kAlways : LaneUse::kWhereTheyWin;
  const DeepFrame frame = FrameAtScale(kWidth, kHeight, random ? kRandomScale : kScale, kIterations);
  const long bits = ReferenceBits(frame.spanIm / kHeight, 1);
  const ReferenceOrbit reference =
      ComputeTrustedReference(random ? kRandomRe : kCenterRe, random ? kRandomIm : kCenterIm, bits, kIterations);
  const size_t n = static_cast<size_t>(kWidth) * kHeight;
  std::vector<int32_t> counts(n);
  std::vector<double> zRe(n), zIm(n), dRe(n), dIm(n);
  std::vector<uint8_t> certain(n);
  const DeepPixels<double> out{counts.data(), zRe.data(), zIm.data(), dRe.data(), dIm.data(), certain.data()};
  RecomputeSummary summary;
  for (auto _ : state) {
    CertifiedPixels<double> pixels(reference, frame, bits, certify);
    pixels.UseLanes(lanes);
    pixels.Rows(0, kHeight, out);
    summary = pixels.Summary();
    benchmark::ClobberMemory();
  }
  state.counters["longDouble"] = static_cast<double>(summary.longDouble);
  state.counters["doubleDouble"] = static_cast<double>(summary.doubleDouble);
  state.counters["quadDouble"] = static_cast<double>(summary.quadDouble);
  state.counters["mpfr"] = static_cast<double>(summary.multiPrecision);
  state.counters["referenceBits"] = static_cast<double>(reference.bits);
  if (certify) state.counters["lanesWin"] = CertifiedPixels<double>(reference, frame, bits).LanesWin() ? 1 : 0;
}

// The certified first pass alone, double pixels in vector lanes, on the random view: every
// stride-th row (state.range(0)) on the calling thread, so the time is one processor's.
void DeepLanesFirstPass(benchmark::State& state) {
  const int stride = static_cast<int>(state.range(0));
  const DeepFrame frame = FrameAtScale(kWidth, kHeight, kRandomScale, kIterations);
  const long bits = ReferenceBits(frame.spanIm / kHeight, 1);
  const ReferenceOrbit reference = ComputeTrustedReference(kRandomRe, kRandomIm, bits, kIterations);
  const DeltaOrbit<double> orbit(reference);
  const SkipTable<double> skips(orbit.data(), orbit.length, static_cast<double>(LargestOffset(frame)));
  const DeepLaneSkips laneSkips(skips, orbit.length);
  std::vector<double> cRe(kWidth);
  std::vector<long double> cReExact(kWidth);
  for (int k = 0; k < kWidth; ++k) {
    cReExact[static_cast<size_t>(k)] = ColumnOffset(frame, k);
    cRe[static_cast<size_t>(k)] = static_cast<double>(cReExact[static_cast<size_t>(k)]);
  }
  std::vector<int32_t> counts(kWidth);
  std::vector<double> zRe(kWidth), zIm(kWidth), dRe(kWidth), dIm(kWidth);
  std::vector<uint8_t> certain(kWidth);
  long long uncertain = 0;
  for (auto _ : state) {
    uncertain = 0;
    for (int r = 0; r < kHeight; r += stride) {
      DeepLaneRow row{orbit.data(), orbit.length, orbit.bits, &skips, &laneSkips, cRe.data(), RowOffset(frame, r),
                      cReExact.data(), static_cast<double>(RowOffset(frame, r)), kWidth, kIterations,
                      static_cast<double>(DerivativeUnit(frame)), counts.data(), zRe.data(), zIm.data(), dRe.data(),
                      dIm.data(), certain.data()};
      PerturbRowLanes(row);
      for (const uint8_t c : certain) uncertain += c == 0 ? 1 : 0;
    }
    benchmark::ClobberMemory();
  }
  state.counters["uncertain"] = static_cast<double>(uncertain);
  state.SetLabel(DeepLaneTargetName());
}

// The random view's double-double (rung 0) or quad-double (1) pixels alone, in vector lanes
// (lanes 1) or the plain loop (0), on the calling thread: a block of columns of every
// stride-th row, every pixel to its count, so the time is one processor's.
void DeepRungPixels(benchmark::State& state) {
  const Rung rung = state.range(0) == 0 ? Rung::kDoubleDouble : Rung::kQuadDouble;
  const bool lanes = state.range(1) != 0;
  constexpr int kStride = 60, kColumns = 480;
  const DeepFrame frame = FrameAtScale(kWidth, kHeight, kRandomScale, kIterations);
  const long bits = ReferenceBits(frame.spanIm / kHeight, 1);
  const ReferenceOrbit reference = ComputeTrustedReference(kRandomRe, kRandomIm, bits, kIterations);
  const MultiDoubleOrbit orbit = ComputeMultiDoubleOrbit(reference, MultiDoubleBits(reference));
  std::vector<long double> cr, ci;
  for (int r = 0; r < kHeight; r += kStride) {
    for (int k = 0; k < kColumns; ++k) {
      cr.push_back(ColumnOffset(frame, (kWidth - kColumns) / 2 + k));
      ci.push_back(RowOffset(frame, r));
    }
  }
  const int count = static_cast<int>(cr.size());
  std::vector<DeepPixel<long double>> pixels(cr.size());
  for (auto _ : state) {
    PerturbPixelsAtRung(orbit, rung, cr.data(), ci.data(), count, kIterations, DerivativeUnit(frame), pixels.data(),
                        lanes);
    benchmark::ClobberMemory();
  }
  long long iterations = 0;
  for (const DeepPixel<long double>& pixel : pixels) iterations += pixel.count < 0 ? kIterations : pixel.count;
  state.counters["iterations"] = static_cast<double>(iterations);
  state.counters["iterations/s"] = benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
  state.SetLabel(MultiDoubleLaneTargetName());
}

}  // namespace

BENCHMARK(DeepRungPixels)
    ->ArgNames({"rung", "lanes"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(DeepLanesFirstPass)->ArgName("stride")->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(DeepReferenceOrbit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DeepSkipTable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DeepPicture)->ArgName("skips")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(DeepCertifiedPicture)
    ->ArgNames({"random", "certify", "lanes"})
    ->Args({0, 1, 2})
    ->Args({0, 1, 1})
    ->Args({0, 1, 0})
    ->Args({0, 0, 0})
    ->Args({1, 1, 2})
    ->Args({1, 1, 1})
    ->Args({1, 1, 0})
    ->Args({1, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
