// Pan and the rescaling Zoom of each precision's engine at 640x480 and 1920x1080: memory
// traffic over the per-pixel arrays and no iteration, so the team size is what they test.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/mandel_model.h"
#include "engine/team.h"

namespace {

struct PanCase {
  float dx, dy;
};

// The benchmark script's six pans, in order: sideways only, and both ways at once.
constexpr PanCase kScriptPans[] = {{0.2f, 0},     {-0.0625f, 0.0625f}, {0.125f, -0.125f},
                                   {-0.125f, 0}, {-0.25f, 0},         {0, 0.25f}};

constexpr int kWarmJump = 4;

template <typename T>
std::unique_ptr<MandelModel<T>> NewEngine(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  return std::make_unique<MandelModel<T>>(width, height, -0.5L, 0, 3, 2.25L);
}

// The script's pan number range(2), again and again on one engine: the view drifts, the
// cost does not. Each pan follows a short Jump, so that, as in the program, the team's
// threads were the last to touch the rows.
template <typename T>
void BM_Pan(benchmark::State& state) {
  auto engine = NewEngine<T>(state);
  const PanCase pan = kScriptPans[state.range(2)];
  for (auto _ : state) {
    state.PauseTiming();
    engine->Jump(kWarmJump);
    state.ResumeTiming();
    engine->Pan(pan.dx, pan.dy);
  }
}

// The zoom keys: out by 2 and back in by 2, the view ending where it began, after a
// short Jump as above.
template <typename T>
void BM_ZoomOutAndIn(benchmark::State& state) {
  auto engine = NewEngine<T>(state);
  for (auto _ : state) {
    state.PauseTiming();
    engine->Jump(kWarmJump);
    state.ResumeTiming();
    engine->Zoom(2.0f);
    engine->Zoom(0.5f);
  }
}

template <typename T>
void RegisterPrecision(const std::string& name) {
  for (auto size : {std::pair<int, int>{640, 480}, {1920, 1080}}) {
    auto* pan = benchmark::RegisterBenchmark(("Pan<" + name + ">").c_str(), BM_Pan<T>);
    pan->ArgNames({"w", "h", "pan"})->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int i = 0; i < static_cast<int>(std::size(kScriptPans)); ++i)
      pan->Args({size.first, size.second, i});
    benchmark::RegisterBenchmark(("ZoomOutAndIn<" + name + ">").c_str(), BM_ZoomOutAndIn<T>)
        ->ArgNames({"w", "h"})
        ->Args({size.first, size.second})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace

void RegisterViewChangeBenchmarks() {
  // The team sized to the free processors, as the program runs: on a shared machine a
  // thread that waits for a busy processor stalls the whole region.
  BalanceTeamToFreeProcessors(true);
  RegisterPrecision<float>("float");
  RegisterPrecision<double>("double");
  RegisterPrecision<long double>("long double");
}
