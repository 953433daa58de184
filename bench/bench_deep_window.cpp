// The explorer's deep engine through the facade, at 1e-100 beside a mini-brot: one Step of
// 1920x1080 beside a long double Step of the same size (at 1e-12, where long double still
// resolves the view), a Jump from a fresh view, the probe, and a zoom key at 1280x720: the
// key handler's zoom, probe and Step, then the loop's jumps to the probe's depth, after
// which the picture shows the view's structure.

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK(WindowStep1080)->ArgName("deep")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowJumpFresh1080)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowProbe1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowZoomKey720)->ArgName("advance")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
