// Jump's untested phase on one core, in iterations per second per core for each precision
// and each vector unit the processor has: a view wholly inside the main cardioid, with one
// pixel planted as escaped at the target so that the probe's bound lets every other pixel
// run untested almost all the way.

#include <benchmark/benchmark.h>
#include <hwy/targets.h>
#include <omp.h>

#include <memory>
#include <string>
#include <type_traits>

#include "engine/lane_kernels.h"
#include "engine/mandel_model.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 64;
constexpr int kDepth = 10000 + kBlockLength;

template <typename T>
void BM_UntestedPerCore(benchmark::State& state, int64_t unit) {
  hwy::SetSupportedTargetsForTest(unit);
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
  hwy::SetSupportedTargetsForTest(0);
}

template <typename T>
void RegisterUntested(const char* name) {
  const std::string base = std::string("BM_UntestedPerCore<") + name + ">";
  if (std::is_same<T, long double>::value) {
    benchmark::RegisterBenchmark(base.c_str(), BM_UntestedPerCore<T>, int64_t{0})
        ->Unit(benchmark::kMillisecond);
    return;
  }
  // The best unit first under the plain name, then every unit by name.
  benchmark::RegisterBenchmark(base.c_str(), BM_UntestedPerCore<T>, int64_t{0})
      ->Unit(benchmark::kMillisecond);
  for (int64_t unit : hwy::SupportedAndGeneratedTargets()) {
    benchmark::RegisterBenchmark((base + "/" + hwy::TargetName(unit)).c_str(),
                                 BM_UntestedPerCore<T>, unit)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

void RegisterLaneBenchmarks() {
  RegisterUntested<float>("float");
  RegisterUntested<double>("double");
  RegisterUntested<long double>("long double");
}
