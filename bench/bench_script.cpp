// A whole -j run in-process: a fresh model at the start view, the 44 operations, the line.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "app/clock.h"
#include "app/options.h"
#include "app/script.h"
#include "app/settings.h"
#include "bench/bench_views.h"
#include "model/abstract_model.h"

namespace {

void BM_Script(benchmark::State& state) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  Clock clock;
  Settings settings;
  for (auto _ : state) {
    AbstractModel model(kBenchWidth, kBenchHeight, StartPosition(settings));
    RunScript(BenchScreen(), model, clock, sink);
  }
  std::fclose(sink);
}

}  // namespace

void RegisterScriptBenchmarks() { benchmark::RegisterBenchmark("Script/640x480", BM_Script)->Unit(benchmark::kMillisecond); }
