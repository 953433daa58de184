// The explorer's deep engine through the facade, in seahorse valley at 1e-100: one Step of
// 1920x1080 beside a long double Step of the same size (at 1e-12, where long double still
// resolves the view), a Jump from a fresh view, the probe, and what a zoom key costs at
// 1280x720 (the zoom, the probe and one Step, as the key handler does them).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "model/abstract_model.h"
#include "model/view.h"

namespace {

constexpr const char* kSeahorseRe = "-0.743643887037158704752191506114774";
constexpr const char* kSeahorseIm = "0.131825904205311970493132056385139";
constexpr int kJumpLimit = 10000;

AbstractModel Deep(int width, int height, long double scale) {
  const Position view =
      ViewAt(std::strtold(kSeahorseRe, nullptr), std::strtold(kSeahorseIm, nullptr), scale, width, height);
  return AbstractModel(width, height, view, DecimalPoint{kSeahorseRe, kSeahorseIm});
}

// Step at 1920x1080 after a jump to 200: deep (argument 1) or long double (0).
void WindowStep1080(benchmark::State& state) {
  const bool deep = state.range(0) != 0;
  AbstractModel model = Deep(1920, 1080, deep ? 1e-100L : 1e-12L);
  model.Jump(200);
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

// The zoom key's work at 1280x720, from a view that has reached 500: zoom in, probe, one
// Step (the Draw that follows is a paint like any other frame's).
void WindowZoomKey720(benchmark::State& state) {
  AbstractModel model = Deep(1280, 720, 1e-100L);
  for (auto _ : state) {
    state.PauseTiming();
    model.Clear();
    model.Jump(500);
    state.ResumeTiming();
    model.Zoom(0.5f);
    benchmark::DoNotOptimize(model.GetVisIter(kJumpLimit));
    model.Step();
    state.PauseTiming();
    model.Zoom(2);
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(WindowStep1080)->ArgName("deep")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowJumpFresh1080)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowProbe1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowZoomKey720)->Unit(benchmark::kMillisecond)->UseRealTime();
