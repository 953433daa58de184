// mandelscope_dive DEEPEST [--shots DIR] [explorer options]: the explorer's own frame
// loop on SDL's dummy driver, zoomed in by the = key, one press at a time, until the scale
// is below DEEPEST. After each press the loop runs until the advance has brought the
// picture to the probe's depth and the picture has structure (or kSettleSeconds pass);
// then the next key. Printed per press: the pass that handled the key, the longest pass
// until the next key, each with and without the loop's pacing sleep, the longest the loop
// went without looking at its events (the longest a key press waits to be read, the
// handling of the = key included), the loop time until the picture was neither flat nor
// blocky and until it reached the probe's depth, and that depth. Then the medians and
// maxima. The loop's clock leaves out the time this program takes to look at the picture.
// With --shots, the picture at the first press of every decade of scale goes to
// DIR/dive-EXPONENT.bmp. With --check, it prints the marks of a screenshot and exits 0
// when it has structure, 2 when not.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/clock.h"
#include "app/keys.h"
#include "app/loop.h"
#include "app/openmp_setup.h"
#include "app/options.h"
#include "app/settings.h"
#include "model/abstract_model.h"
#include "model/view.h"

namespace {

constexpr double kSettleSeconds = 10;
constexpr int kBitsPerPixel = 32;
// The marks of a picture with structure: this many colours (a count colouring at a depth
// of a few hundred has no more than that many), and at least this share of pixels
// differing from their right-hand or lower neighbour.
constexpr size_t kFewestColours = 16;
constexpr double kFewestEdges = 0.05;
// Not flat: no colour covers more than this share (the not yet escaped pixels are black).
constexpr double kLargestColour = 0.5;
// The longest the loop should go without reading its events.
constexpr double kLongestGap = 0.05;

// The wall clock less the time the harness spends looking at the picture.
class HarnessClock final : public Clock {
 public:
  double Now() override { return wall_clock() - hidden_; }
  void Hide(double seconds) { hidden_ += seconds; }
  void SleepMicroseconds(std::uint32_t microseconds) override {
    const double start = wall_clock();
    Clock::SleepMicroseconds(microseconds);
    slept_ += wall_clock() - start;
  }
  // Seconds slept by the loop's pacing since the last call.
  double TakeSlept() {
    const double slept = slept_;
    slept_ = 0;
    return slept;
  }

 private:
  double hidden_ = 0;
  double slept_ = 0;
};

HarnessClock* pollClock = nullptr;
double lastPoll = -1;
double longestPollGap = 0;

}  // namespace

// The loop's every SDL_PollEvent comes here (the harness is linked with --wrap), so the
// harness sees the gaps between the loop's looks at its events on the loop's clock.
extern "C" int RealPollEvent(SDL_Event* event) __asm__("__real_SDL_PollEvent");
extern "C" int TimedPollEvent(SDL_Event* event) __asm__("__wrap_SDL_PollEvent");
extern "C" int TimedPollEvent(SDL_Event* event) {
  if (pollClock != nullptr) {
    const double now = pollClock->Now();
    if (lastPoll >= 0) longestPollGap = std::max(longestPollGap, now - lastPoll);
    lastPoll = now;
  }
  return RealPollEvent(event);
}

namespace {

// The longest gap between two polls since the last call.
double TakeLongestPollGap() {
  const double gap = longestPollGap;
  longestPollGap = 0;
  return gap;
}

// What the structure check looks at: the number of colours, the largest one's share and
// the share of pixels that differ from their right-hand or lower neighbour.
struct Marks {
  size_t colours;
  double largest;
  double edges;
};

// The marks of a 32-bit surface.
Marks MarksOf(SDL_Surface* screen) {
  SDL_LockSurface(screen);
  const int width = screen->w, height = screen->h;
  const auto at = [&](int x, int y) {
    return static_cast<const Uint32*>(screen->pixels)[static_cast<size_t>(y) * (screen->pitch / 4) + x];
  };
  std::unordered_map<Uint32, long long> colours;
  long long edges = 0;
  for (int y = 0; y + 1 < height; ++y) {
    for (int x = 0; x + 1 < width; ++x) {
      const Uint32 here = at(x, y);
      ++colours[here];
      if (here != at(x + 1, y) || here != at(x, y + 1)) ++edges;
    }
  }
  SDL_UnlockSurface(screen);
  long long largest = 0;
  for (const auto& colour : colours) largest = std::max(largest, colour.second);
  const double pixels = std::max(1.0, static_cast<double>(width - 1) * (height - 1));
  return Marks{colours.size(), static_cast<double>(largest) / pixels, static_cast<double>(edges) / pixels};
}

bool Structured(const Marks& marks) {
  return marks.colours >= kFewestColours && marks.edges >= kFewestEdges && marks.largest <= kLargestColour;
}
bool Structured(SDL_Surface* screen) { return Structured(MarksOf(screen)); }

// --check FILE.bmp: the same check of a screenshot, for scripts/deep_dive.sh.
int CheckShot(const char* path) {
  SDL_Surface* loaded = SDL_LoadBMP(path);
  if (loaded == nullptr) {
    std::fprintf(stderr, "mandelscope_dive: cannot read %s: %s\n", path, SDL_GetError());
    return 1;
  }
  SDL_PixelFormat format{};
  format.BitsPerPixel = kBitsPerPixel;
  format.BytesPerPixel = kBitsPerPixel / 8;
  format.Rmask = 0xff0000;
  format.Gmask = 0xff00;
  format.Bmask = 0xff;
  format.Rshift = 16;
  format.Gshift = 8;
  format.alpha = 255;
  SDL_Surface* surface = SDL_ConvertSurface(loaded, &format, SDL_SWSURFACE);
  SDL_FreeSurface(loaded);
  if (surface == nullptr) {
    std::fprintf(stderr, "mandelscope_dive: cannot convert %s: %s\n", path, SDL_GetError());
    return 1;
  }
  const Marks marks = MarksOf(surface);
  SDL_FreeSurface(surface);
  std::printf("%zu colours, largest %.3f, edges %.3f\n", marks.colours, marks.largest, marks.edges);
  return Structured(marks) ? 0 : 2;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t half = values.size() / 2;
  return values.size() % 2 != 0 ? values[half] : (values[half - 1] + values[half]) / 2;
}

struct Press {
  long double scale;
  double keyPass;     // the pass that handled the key, seconds
  double keyWork;     // the same less its pacing sleep
  double longest;     // the longest pass after it
  double longestWork; // the longest pass after it less its pacing sleep
  double pollGap;     // the longest gap between two looks at the events from the key on
  double structured;  // loop seconds until the picture had structure; negative: never
  double settled;     // loop seconds until the probe's depth; negative: not in kSettleSeconds
  int depth;
  int visIter;
  long bits;
};

// Runs passes until the advance is done after a key (or before the first), timing each.
Press Follow(LoopContext& context, LoopState& state, HarnessClock& clock, bool pressKey) {
  Press press{};
  TakeLongestPollGap();
  if (pressKey) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = SDLK_EQUALS;
    SDL_PushEvent(&event);
  }
  press.structured = press.settled = -1;
  double since = 0;
  bool first = true;
  while (since < kSettleSeconds && !state.done) {
    clock.TakeSlept();
    const double start = clock.Now();
    RunPass(context, state);
    const double taken = clock.Now() - start;
    const double work = taken - clock.TakeSlept();
    since += taken;
    if (first) {
      press.keyPass = taken;
      press.keyWork = work;
      first = false;
    } else {
      press.longest = std::max(press.longest, taken);
      press.longestWork = std::max(press.longestWork, work);
    }
    const double lookStart = wall_clock();
    if (press.structured < 0 && Structured(context.screen)) press.structured = since;
    clock.Hide(wall_clock() - lookStart);
    const int curIter = context.model.GetCurIter();
    const bool advanced = state.visIter > kMaxAdvanceVisIter || curIter >= state.visIter;
    if (press.settled < 0 && !state.work.Active() && advanced && state.visIter > 0) press.settled = since;
    if (press.settled >= 0 && press.structured >= 0) break;
  }
  press.pollGap = TakeLongestPollGap();
  const Position view = context.model.GetPos();
  press.scale = ScaleOf(view);
  press.depth = context.model.GetCurIter();
  press.visIter = state.visIter;
  press.bits = context.model.GetReferenceBits();
  return press;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mandelscope_dive DEEPEST [--shots DIR] [-r RE -i IM -z SCALE -x W -y H]\n"
                         "       mandelscope_dive --check FILE.bmp\n");
    return 1;
  }
  if (std::string(argv[1]) == "--check") {
    if (argc != 3) {
      std::fprintf(stderr, "usage: mandelscope_dive --check FILE.bmp\n");
      return 1;
    }
    return CheckShot(argv[2]);
  }
  const long double deepest = std::strtold(argv[1], nullptr);
  std::string shots;
  int first = 1;
  if (argc >= 4 && std::string(argv[2]) == "--shots") {
    shots = argv[3];
    first = 3;
  }
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  ConfigureOpenMp();
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    std::fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
    return 1;
  }
  Settings settings;
  argv[first] = argv[0];
  if (ParseOptions(argc - first, argv + first, settings) != ParseResult::kOk) return 1;
  SDL_Surface* screen = SDL_SetVideoMode(settings.width, settings.height, kBitsPerPixel, 0);
  if (screen == nullptr) {
    std::fprintf(stderr, "Couldn't open a %dx%d surface: %s\n", settings.width, settings.height, SDL_GetError());
    return 1;
  }
  AbstractModel model(settings.width, settings.height, StartPosition(settings), StartCentre(settings));
  HarnessClock clock;
  pollClock = &clock;
  CaptionKeeper caption;
  LoopContext context{settings, screen, model, clock, stdout, &caption};
  LoopState state;
  state.miscStart = clock.Now();
  // The start view's own probe drives the first advance, as a zoom key's would.
  state.visIter = model.GetVisIter(kProbeLimit);
  Follow(context, state, clock, false);

  std::printf("%-10s %5s %6s %6s %8s %8s %8s %8s %8s %10s %9s\n", "scale", "bits", "probe", "depth", "key ms", "work",
              "pass ms", "work", "poll ms", "struct ms", "depth ms");
  std::vector<double> keys, passes, keyWorks, works, gaps, structured, settled;
  int never = 0;
  int decade = 1;
  while (ScaleOf(model.GetPos()) >= deepest && !state.done) {
    const Press press = Follow(context, state, clock, true);
    std::printf("%-10.3Le %5ld %6d %6d %8.1f %8.1f %8.1f %8.1f %8.1f %10.1f %9.1f\n", press.scale, press.bits,
                press.visIter, press.depth, press.keyPass * 1e3, press.keyWork * 1e3, press.longest * 1e3,
                press.longestWork * 1e3, press.pollGap * 1e3, press.structured * 1e3, press.settled * 1e3);
    std::fflush(stdout);
    keys.push_back(press.keyPass);
    passes.push_back(std::max(press.keyPass, press.longest));
    keyWorks.push_back(press.keyWork);
    works.push_back(std::max(press.keyWork, press.longestWork));
    gaps.push_back(press.pollGap);
    if (press.structured >= 0) structured.push_back(press.structured);
    if (press.settled >= 0) settled.push_back(press.settled);
    if (press.structured < 0) ++never;
    const int exponent = static_cast<int>(std::floor(std::log10(press.scale)));
    if (!shots.empty() && exponent < decade) {
      decade = exponent;
      SDL_SaveBMP(screen, (shots + "/dive" + std::to_string(exponent) + ".bmp").c_str());
    }
  }
  const auto most = [](const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
  };
  std::printf("presses %zu: key pass median %.1f ms, max %.1f ms; longest pass median %.1f ms, max %.1f ms\n",
              keys.size(), Median(keys) * 1e3, most(keys) * 1e3, Median(passes) * 1e3, most(passes) * 1e3);
  std::printf("less pacing: key pass median %.1f ms, max %.1f ms; longest pass median %.1f ms, max %.1f ms\n",
              Median(keyWorks) * 1e3, most(keyWorks) * 1e3, Median(works) * 1e3, most(works) * 1e3);
  const auto over = [](const std::vector<double>& values, double limit) {
    return std::count_if(values.begin(), values.end(), [limit](double value) { return value > limit; });
  };
  std::printf("events unread: longest gap median %.1f ms, max %.1f ms; presses with a gap over 50 ms: %ld\n",
              Median(gaps) * 1e3, most(gaps) * 1e3, static_cast<long>(over(gaps, kLongestGap)));
  std::printf("structure after median %.1f ms, max %.1f ms (never: %d); probe's depth after median %.1f ms, max %.1f ms\n",
              Median(structured) * 1e3, most(structured) * 1e3, never, Median(settled) * 1e3, most(settled) * 1e3);
  SDL_Quit();
  return never == 0 ? 0 : 2;
}
