// Step, Jump(100) and ReDraw of each precision's engine on every view of the script.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_views.h"
#include "engine/mandel_model.h"

namespace {

constexpr int kJumpDepth = 100;

template <typename T>
std::unique_ptr<MandelModel<T>> NewEngine(const Position& view) {
  return std::make_unique<MandelModel<T>>(kBenchWidth, kBenchHeight, view.centerRe, view.centerIm, view.spanRe,
                                          view.spanIm);
}

// One Step of a view already at depth 100, so the still-alive pixels carry the cost.
template <typename T>
void BM_Step(benchmark::State& state, Position view) {
  auto engine = NewEngine<T>(view);
  engine->Jump(kJumpDepth);
  for (auto _ : state) engine->Step();
}

// Jump(100) from a cleared view, as every stage of the script does.
template <typename T>
void BM_Jump100(benchmark::State& state, Position view) {
  auto engine = NewEngine<T>(view);
  for (auto _ : state) {
    state.PauseTiming();
    engine->Clear();
    state.ResumeTiming();
    engine->Jump(kJumpDepth);
  }
}

// The frame's repaint after one Step at depth 100: every pixel still due is painted again.
template <typename T>
void BM_ReDraw(benchmark::State& state, Position view) {
  auto engine = NewEngine<T>(view);
  engine->Jump(kJumpDepth);
  engine->Draw(BenchScreen());
  for (auto _ : state) {
    state.PauseTiming();
    engine->Step();
    state.ResumeTiming();
    engine->ReDraw(BenchScreen());
  }
}

// A full repaint at depth 100, as after a key that changes the colours: every escaped
// pixel is painted again.
template <typename T>
void BM_Draw(benchmark::State& state, Position view) {
  auto engine = NewEngine<T>(view);
  engine->Jump(kJumpDepth);
  for (auto _ : state) engine->Draw(BenchScreen());
}

template <typename T>
void RegisterPrecision(const char* name) {
  const std::vector<Position> views = ScriptViews();
  for (size_t stage = 0; stage < views.size(); ++stage) {
    const std::string suffix = std::string("<") + name + ">/stage" + std::to_string(stage + 1);
    benchmark::RegisterBenchmark(("Step" + suffix).c_str(), BM_Step<T>, views[stage])
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Jump100" + suffix).c_str(), BM_Jump100<T>, views[stage])
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ReDraw" + suffix).c_str(), BM_ReDraw<T>, views[stage])
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Draw" + suffix).c_str(), BM_Draw<T>, views[stage])
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

void RegisterEngineBenchmarks() {
  RegisterPrecision<float>("float");
  RegisterPrecision<double>("double");
  RegisterPrecision<long double>("long double");
}
