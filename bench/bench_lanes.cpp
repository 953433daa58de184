// Jump's untested phase on one core, in iterations per second per core for each precision:
// a view wholly inside the main cardioid, with one pixel planted as escaped at the target
// so that the probe's bound lets every other pixel run untested almost all the way.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <memory>

#include "engine/lane_kernels.h"
#include "engine/mandel_model.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 64;
constexpr int kDepth = 10000 + kBlockLength;

template <typename T>
void BM_UntestedPerCore(benchmark::State& state) {
  MandelModel<T> engine(kWidth, kHeight, -0.1L, 0.05L, 0.2L, 0.05L);
  const int planted = kWidth / 2;  // not on the sampled border
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  for (auto _ : state) {
    state.PauseTiming();
    engine.Clear();
    engine.alive[planted] = 0;
    engine.iterCount[planted] = kDepth;
    state.ResumeTiming();
    engine.Jump(kDepth);
  }
  omp_set_num_threads(saved);
  // Untested iterations: every pixel but the planted one, up to the bound less one run.
  const double perJump = static_cast<double>(kWidth * kHeight - 1) * (kDepth - kBlockLength);
  state.counters["iterations_per_second_per_core"] =
      benchmark::Counter(perJump * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.SetLabel(std::is_same<T, long double>::value ? "x87" : LaneTargetName());
}

BENCHMARK_TEMPLATE(BM_UntestedPerCore, float)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_UntestedPerCore, double)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_UntestedPerCore, long double)->Unit(benchmark::kMillisecond);

}  // namespace
