// Runs the benchmarks on SDL's dummy video driver, so no window or display is needed.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "app/options.h"
#include "app/script.h"
#include "app/settings.h"
#include "bench/bench_views.h"
#include "model/abstract_model.h"

// Opens the video surface first, then lets four functions register their benchmarks at run time,
// and finally hands the command line to the benchmark library. ScriptViews replays the script's
// pans and zooms on one model to give the other benchmarks their positions, and BenchScreen shares
// a single surface with them.
void RegisterEngineBenchmarks();
void RegisterScriptBenchmarks();
void RegisterLaneBenchmarks();
void RegisterViewChangeBenchmarks();

std::vector<Position> ScriptViews() {
  Settings settings;
  AbstractModel model(kBenchWidth, kBenchHeight, StartPosition(settings));
  std::vector<Position> views{model.GetPos()};
  // The script's view changes, in order; only the views matter here, so nothing is iterated.
  for (const ScriptStage& stage : kScriptStages) {
    if (stage.change == ViewChange::kNone) continue;
    if (stage.change == ViewChange::kPan) {
      model.Pan(stage.first, stage.second);
    } else {
      model.Zoom(stage.first);
    }
    views.push_back(model.GetPos());
  }
  return views;
}

// The surface is opened by the first call, so that call must come after SDL_Init; main makes it
// while checking for failure.
SDL_Surface*& BenchScreen() {
  static SDL_Surface* screen = SDL_SetVideoMode(kBenchWidth, kBenchHeight, 32, 0);
  return screen;
}

int main(int argc, char** argv) {
  // The final 0 keeps a driver already set in the environment.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) < 0 || BenchScreen() == nullptr) {
    std::fprintf(stderr, "Couldn't open the dummy video driver: %s\n", SDL_GetError());
    return 1;
  }
  // Registration has to precede RunSpecifiedBenchmarks, which runs what is registered by then.
  RegisterEngineBenchmarks();
  RegisterScriptBenchmarks();
  RegisterLaneBenchmarks();
  RegisterViewChangeBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SDL_Quit();
  return 0;
}
