// Deep zoom: the reference orbit, the skip table and a whole 1920x1080 picture with and
// without linear skips, on a view at 1e-100 with a limit of 100,000 iterations: the
// period-135 mini-brot beside the preperiodic point i (found by ball-period search and
// Newton's method in MPFR), with its filaments around it. Never run by the test suite.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "deep/depth.h"
#include "deep/perturb.h"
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

}  // namespace

BENCHMARK(DeepReferenceOrbit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DeepSkipTable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DeepPicture)->ArgName("skips")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
