// The lane kernels on one core, for each precision and each vector unit the processor has,
// mostly on a view wholly inside the main cardioid:
// - Jump's untested phase, in iterations per second per core, with one pixel planted as
//   escaped at the target so that the probe's bound lets every other pixel run untested
//   almost all the way;
// - Jump's tested phase, in iterations per second per core: the probe's bound is 0, as on
//   every view whose border escapes nowhere below the probe's limit; and its time on the
//   whole set, where escapes crowd;
// - the probe itself on such a view, in time per call: every sampled pixel runs to the limit.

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
// The planted escape must be below the probe's limit to bound the blocks: at or above it the
// probe answers 0 and every iteration is tested.
constexpr int kDepth = kProbeLimit - 1;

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

constexpr int kTestedWidth = 640;
constexpr int kTestedHeight = 480;
constexpr int kTestedDepth = 100;  // the script's usual Jump

// Jump's tested phase from a cleared view on one thread.
template <typename T>
void TimeTestedJumps(benchmark::State& state, int64_t unit, MandelModel<T>& engine) {
  hwy::SetSupportedTargetsForTest(unit);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  for (auto _ : state) {
    state.PauseTiming();
    engine.Clear();
    state.ResumeTiming();
    engine.JumpWithProbe(kTestedDepth, 0);
  }
  omp_set_num_threads(saved);
  state.SetLabel(std::is_same<T, long double>::value ? "x87" : LaneTargetName());
  hwy::SetSupportedTargetsForTest(0);
}

template <typename T>
void BM_TestedPerCore(benchmark::State& state, int64_t unit) {
  MandelModel<T> engine(kTestedWidth, kTestedHeight, -0.1L, 0.05L, 0.2L, 0.15L);
  TimeTestedJumps(state, unit, engine);
  const double perJump = static_cast<double>(kTestedWidth * kTestedHeight) * kTestedDepth;
  state.counters["iterations_per_second_per_core"] =
      benchmark::Counter(perJump * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// The same on the whole set, where most pixels escape within a few tested iterations.
template <typename T>
void BM_TestedWhole(benchmark::State& state, int64_t unit) {
  MandelModel<T> engine(kTestedWidth, kTestedHeight, -0.5L, 0, 10 / 3.0L, 2.5L);
  TimeTestedJumps(state, unit, engine);
}

template <typename T>
void BM_ProbeInside(benchmark::State& state, int64_t unit) {
  hwy::SetSupportedTargetsForTest(unit);
  MandelModel<T> engine(kTestedWidth, kTestedHeight, -0.1L, 0.05L, 0.2L, 0.15L);
  for (auto _ : state) benchmark::DoNotOptimize(engine.GetVisIter(kProbeLimit));
  state.SetLabel(std::is_same<T, long double>::value ? "x87" : LaneTargetName());
  hwy::SetSupportedTargetsForTest(0);
}

using UnitBenchmark = void (*)(benchmark::State&, int64_t);

// The best unit first under the plain name, then every unit by name; long double has one.
template <typename T>
void RegisterPerUnit(const char* kind, const char* name, UnitBenchmark body) {
  const std::string base = std::string(kind) + "<" + name + ">";
  benchmark::RegisterBenchmark(base.c_str(), body, int64_t{0})->Unit(benchmark::kMillisecond);
  if (std::is_same<T, long double>::value) return;
  for (int64_t unit : hwy::SupportedAndGeneratedTargets()) {
    benchmark::RegisterBenchmark((base + "/" + hwy::TargetName(unit)).c_str(), body, unit)
        ->Unit(benchmark::kMillisecond);
  }
}

template <typename T>
void RegisterPrecision(const char* name) {
  RegisterPerUnit<T>("BM_UntestedPerCore", name, BM_UntestedPerCore<T>);
  RegisterPerUnit<T>("BM_TestedPerCore", name, BM_TestedPerCore<T>);
  RegisterPerUnit<T>("BM_TestedWhole", name, BM_TestedWhole<T>);
  RegisterPerUnit<T>("BM_ProbeInside", name, BM_ProbeInside<T>);
}

}  // namespace

void RegisterLaneBenchmarks() {
  RegisterPrecision<float>("float");
  RegisterPrecision<double>("double");
  RegisterPrecision<long double>("long double");
}
