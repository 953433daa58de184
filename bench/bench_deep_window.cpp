// The explorer's deep engine through the facade, at 1e-100 beside a mini-brot: one Step of
// 1920x1080 beside a long double Step of the same size (at 1e-12, where long double still
// resolves the view), a Jump from a fresh view, the probe, and a zoom key at 1280x720: the
// key handler's zoom, probe and Step, then the loop's jumps to the probe's depth, after
// which the picture shows the view's structure; and the certification of 1280x720.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "model/abstract_model.h"
#include "model/view.h"
#include "deep_bench_view.h"

namespace {

constexpr int kJumpLimit = 10000;
// The loop closes the gap to the probe's depth in this many jumps, one per frame.
constexpr int kAdvanceParts = 8;

AbstractModel Deep(int width, int height, long double scale) {
  const Position view =
      ViewAt(std::strtold(kCenterRe, nullptr), std::strtold(kCenterIm, nullptr), scale, width, height);
  return AbstractModel(width, height, view, DecimalPoint{kCenterRe, kCenterIm});
}

// Step at 1920x1080 after a jump to 200: deep (argument 1) or long double (0).
void WindowStep1080(benchmark::State& state) {
  const bool deep = state.range(0) != 0;
  AbstractModel model = Deep(1920, 1080, deep ? 1e-100L : 1e-12L);
  model.Jump(200);
  // The pixels a Step advances: the alive ones.
  const auto alive = [](const auto& engine) {
    long long count = 0;
    for (int i = 0; i < engine.PixelCount(); ++i) count += engine.alive[i];
    return static_cast<double>(count);
  };
  state.counters["alive"] = deep ? alive(model.deepDoubleModel->picture) : alive(*model.longDoubleModel);
  for (auto _ : state) model.Step();
  state.SetLabel(PrecisionName(model.precision));
}

void WindowJumpFresh1080(benchmark::State& state) {
  AbstractModel model = Deep(1920, 1080, 1e-100L);
  for (auto _ : state) {
    model.Clear();
    model.Jump(static_cast<int>(state.range(0)));
  }
}

void WindowProbe1080(benchmark::State& state) {
  AbstractModel model = Deep(1920, 1080, 1e-100L);
  int found = 0;
  for (auto _ : state) found = model.GetVisIter(kJumpLimit);
  state.counters["visIter"] = found;
}

// A zoom key at 1280x720 from a view at 2e-100 that has reached 1000: the key's own work
// (zoom in, probe, one Step: range 0), or that and the loop's jumps to the probe's depth
// (range 1), one of which is the longest a frame waits. Painting is not included.
void WindowZoomKey720(benchmark::State& state) {
  const bool advance = state.range(0) != 0;
  AbstractModel model = Deep(1280, 720, 2e-100L);
  int visIter = 0;
  for (auto _ : state) {
    state.PauseTiming();
    model.Clear();
    model.Jump(1000);
    state.ResumeTiming();
    model.Zoom(0.5f);
    visIter = model.GetVisIter(kJumpLimit);
    model.Step();
    for (int part = 1; advance && part <= kAdvanceParts; ++part) model.Jump(visIter * part / kAdvanceParts);
    state.PauseTiming();
    model.Zoom(2);
    state.ResumeTiming();
  }
  state.counters["visIter"] = visIter;
}

// The uncertain counts of 1280x720 at 1e-100 after a jump to 20,000, computed again with
// the renderer's ladder: at rest in one call (range 0), or in the loop's 15 ms slices
// (range 1), the longest of which is what a frame waits for them.
void WindowCertify720(benchmark::State& state) {
  const bool sliced = state.range(0) != 0;
  constexpr int kDepth = 20000;
  constexpr double kSlice = 0.015;
  AbstractModel model = Deep(1280, 720, 1e-100L);
  double longest = 0;
  long long calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    model.Clear();
    model.Jump(kDepth);
    state.ResumeTiming();
    if (!sliced) {
      model.Certify(1e9, true);
      continue;
    }
    for (bool more = true; more; ++calls) {
      const auto start = std::chrono::steady_clock::now();
      more = model.Certify(kSlice, true);
      const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
      longest = std::max(longest, taken.count());
    }
  }
  if (sliced) {
    state.counters["longest_ms"] = longest * 1e3;
    state.counters["slices"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
  }
}

}  // namespace

BENCHMARK(WindowStep1080)->ArgName("deep")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowJumpFresh1080)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowProbe1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowZoomKey720)->ArgName("advance")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowCertify720)->ArgName("sliced")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
