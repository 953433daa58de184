// The explorer's deep engine through the facade, at 1e-100 beside a mini-brot: one Step of
// 1920x1080 beside a long double Step of the same size (at 1e-12, where long double still
// resolves the view, and the deep engine on that view), a Jump from a fresh view, the
// probe, and a zoom key at 1280x720: the key handler's zoom, probe and Step, then the
// loop's jumps to the probe's depth, after which the picture shows the view's structure;
// and the certification of 1280x720 and 1920x1080.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/team.h"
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

// The share of the picture's pixels still iterating, whichever engine is live.
double AliveShare(const AbstractModel& model) {
  const std::uint8_t* alive = nullptr;
  if (model.longDoubleModel != nullptr) alive = model.longDoubleModel->alive;
  if (model.deepDoubleModel != nullptr) alive = model.deepDoubleModel->picture.alive;
  if (model.deepLongDoubleModel != nullptr) alive = model.deepLongDoubleModel->picture.alive;
  if (alive == nullptr) return 0;
  const long pixels = static_cast<long>(model.width) * model.height;
  long count = 0;
  for (long i = 0; i < pixels; ++i) count += alive[i] != 0;
  return static_cast<double>(count) / static_cast<double>(pixels);
}

// Seahorse valley at 1e-12, where long double still resolves the view and every pixel is
// still iterating at 200.
constexpr const char* kValleyRe = "-0.743643887037158704752191506114774";
constexpr const char* kValleyIm = "-0.131825904205311970493132056385139";

// Step at 1920x1080 at iteration 200: deep at 1e-100 (argument 1), long double in the
// valley (0), or the deep engine on that same view (2), which iterates the same pixels as
// 0, so the two differ only in the engine. The explorer's balanced team, as in the window.
void WindowStep1080(benchmark::State& state) {
  BalanceTeamToFreeProcessors(true);
  const int kind = static_cast<int>(state.range(0));
  const Position valley =
      ViewAt(std::strtold(kValleyRe, nullptr), std::strtold(kValleyIm, nullptr), 1e-12L, 1920, 1080);
  AbstractModel model = kind == 1 ? Deep(1920, 1080, 1e-100L)
                                  : AbstractModel(1920, 1080, valley, DecimalPoint{kValleyRe, kValleyIm});
  if (kind == 2) {
    // Jump re-selects long double for this view; Step keeps whichever engine is live.
    model.SetPrecision(kDeepLetter);
    for (int i = 0; i < 200; ++i) model.Step();
  } else {
    model.Jump(200);
  }
  state.counters["alive"] = AliveShare(model);
  for (auto _ : state) model.Step();
  state.SetLabel(PrecisionName(model.precision));
  BalanceTeamToFreeProcessors(false);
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

// The uncertain counts at 1e-100 after a jump to 20,000, computed again with the
// renderer's ladder: at rest in one call (sliced 0), or in the loop's 15 ms slices
// (sliced 1), the longest of which is what a frame waits for them (the longest of every
// run, and the median of each run's longest); 1280x720 or 1920x1080.
void WindowCertify(benchmark::State& state) {
  const bool sliced = state.range(0) != 0;
  const int height = static_cast<int>(state.range(1));
  constexpr int kDepth = 20000;
  constexpr double kSlice = 0.015;
  // The explorer's team: sized to the processors other programs leave free.
  BalanceTeamToFreeProcessors(true);
  AbstractModel model = Deep(height * 16 / 9, height, 1e-100L);
  std::vector<double> longest;
  long long calls = 0, waits = 0, uncertain = 0;
  for (auto _ : state) {
    state.PauseTiming();
    model.Clear();
    model.Jump(kDepth);
    const MandelModel<double>& slopes = model.deepDoubleModel->slopes;
    uncertain = 0;
    for (int i = 0; i < slopes.PixelCount(); ++i) uncertain += slopes.iterCount[i] != 0;
    state.ResumeTiming();
    if (!sliced) {
      model.Certify(1e9, true);
      continue;
    }
    longest.push_back(0);
    for (bool more = true; more; ++calls) {
      const auto start = std::chrono::steady_clock::now();
      more = model.Certify(kSlice, true);
      const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
      longest.back() = std::max(longest.back(), taken.count());
      if (model.deepDoubleModel->CertifyWaits()) {
        more = true;
        ++waits;
      }
    }
  }
  BalanceTeamToFreeProcessors(false);
  state.counters["uncertain"] = static_cast<double>(uncertain);
  if (sliced) {
    const double iterations = static_cast<double>(state.iterations());
    std::sort(longest.begin(), longest.end());
    state.counters["longest_ms"] = longest.back() * 1e3;
    state.counters["median_longest_ms"] = longest[longest.size() / 2] * 1e3;
    state.counters["slices"] = static_cast<double>(calls) / iterations;
    state.counters["waits"] = static_cast<double>(waits) / iterations;
  }
}

// The same in the loop's slices on the random view at 5e-101, where certification takes
// many pixels to MPFR and lasts minutes: the first kChaoticSlices slices at rest after a
// jump to depth, their longest and their median.
void WindowCertifyChaotic(benchmark::State& state) {
  const int height = static_cast<int>(state.range(0));
  const int depth = static_cast<int>(state.range(1));
  constexpr double kSlice = 0.015;
  constexpr int kChaoticSlices = 40;
  BalanceTeamToFreeProcessors(true);
  const int width = height * 16 / 9;
  const Position view = ViewAt(std::strtold(kRandomRe, nullptr), std::strtold(kRandomIm, nullptr), kRandomScale,
                               width, height);
  AbstractModel model(width, height, view, DecimalPoint{kRandomRe, kRandomIm});
  std::vector<double> slices;
  long long uncertain = 0;
  for (auto _ : state) {
    state.PauseTiming();
    model.Clear();
    model.Jump(depth);
    const MandelModel<double>& slopes = model.deepDoubleModel->slopes;
    uncertain = 0;
    for (int i = 0; i < slopes.PixelCount(); ++i) uncertain += slopes.iterCount[i] != 0;
    state.ResumeTiming();
    for (int slice = 0; slice < kChaoticSlices; ++slice) {
      const auto start = std::chrono::steady_clock::now();
      model.Certify(kSlice, true);
      const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
      slices.push_back(taken.count());
    }
  }
  BalanceTeamToFreeProcessors(false);
  std::sort(slices.begin(), slices.end());
  state.counters["uncertain"] = static_cast<double>(uncertain);
  state.counters["longest_ms"] = slices.back() * 1e3;
  state.counters["median_ms"] = slices[slices.size() / 2] * 1e3;
}

// The dive harness's view: the preperiodic point i at 1e-100, brought to the depth its
// border first escapes at, as after a zoom key.
AbstractModel AtI(int width, int height, long double scale) {
  // The explorer's team: sized to the processors other programs leave free.
  BalanceTeamToFreeProcessors(true);
  return AbstractModel(width, height, ViewAt(0, 1, scale, width, height), DecimalPoint{"0", "1"});
}
void Settle(AbstractModel& model) { model.Jump(model.GetVisIter(kJumpLimit)); }

// A window surface of this size on SDL's dummy driver.
SDL_Surface* DummyScreen(int width, int height) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_Init(SDL_INIT_VIDEO) < 0) return nullptr;
  return SDL_SetVideoMode(width, height, 32, 0);
}

// The main thread's operations of a key at 1920x1080 and 1e-100, one at a time: a full
// repaint (Draw), a restart (Clear, as a step back makes), a zoom in by two (undone
// untimed), and the switch from long double into the deep engine (the first re-selecting
// call after the zoom that crosses over builds the deep engine and its reference).
void WindowDraw1080(benchmark::State& state) {
  SDL_Surface* screen = DummyScreen(1920, 1080);
  if (screen == nullptr) return state.SkipWithError("no dummy video driver");
  AbstractModel model = AtI(1920, 1080, 1e-100L);
  Settle(model);
  for (auto _ : state) model.Draw(screen);
}

void WindowClear1080(benchmark::State& state) {
  AbstractModel model = AtI(1920, 1080, 1e-100L);
  Settle(model);
  for (auto _ : state) model.Clear();
}

void WindowZoomIn1080(benchmark::State& state) {
  AbstractModel model = AtI(1920, 1080, 1e-100L);
  Settle(model);
  for (auto _ : state) {
    model.Zoom(0.5f);
    state.PauseTiming();
    model.Zoom(2);
    Settle(model);
    state.ResumeTiming();
  }
}

void WindowSwitchToDeep1080(benchmark::State& state) {
  BalanceTeamToFreeProcessors(true);
  for (auto _ : state) {
    state.PauseTiming();
    // The last zoom in that long double still resolves at this size.
    long double scale = 1e-15L;
    AbstractModel model(1920, 1080, ViewAt(0, 1, scale, 1920, 1080), DecimalPoint{"0", "1"});
    while (!AbstractModel::NeedsDeep(1920, 1080, ViewAt(0, 1, scale / 2, 1920, 1080))) {
      scale /= 2;
      model.Zoom(0.5f);
    }
    Settle(model);
    state.ResumeTiming();
    model.Zoom(0.5f);
    model.SetPrecision('0');
    state.PauseTiming();
    if (model.precision != kDeepLetter) state.SkipWithError("the zoom did not cross into deep");
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(WindowDraw1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowClear1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowZoomIn1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowSwitchToDeep1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowStep1080)->ArgName("deep")->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowJumpFresh1080)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowProbe1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowZoomKey720)->ArgName("advance")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WindowCertify)
    ->ArgNames({"sliced", "height"})
    ->ArgsProduct({{0, 1}, {720, 1080}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WindowCertifyChaotic)
    ->ArgNames({"height", "depth"})
    ->Args({720, 20000})
    ->Args({1080, 20000})
    ->Args({720, 100000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
