// Fuzz target: random operation sequences on the model facade, on views of 1 to 64
// pixels a side, with any float for Pan and Zoom (NaN and infinities included), painted
// into a software surface. Jump depths, probe limits and the number of operations are
// bounded so that one input stays fast.

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/options.h"
#include "app/settings.h"
#include "fuzz/check.h"
#include "fuzz/fuzz_input.h"
#include "model/abstract_model.h"

namespace {

constexpr int kMaxSide = 64;
constexpr int kMaxOperations = 48;
constexpr int kMaxJump = 600;
constexpr int kColorCount = 5;

// Start views the command line can give: the default, views near each precision's
// limit, a negative centre (always long double), a zero centre, scale 0, huge numbers.
struct StartView {
  long double centerRe, centerIm, scale;
};
constexpr StartView kStartViews[] = {
    {-0.5L, 0, 1},         {0.3L, 0.5L, 1e-5L},  {0.25L, 0.1L, 1e-13L}, {-0.75L, 0.1L, 1e-3L},
    {0, 0, 1},             {0.3L, 0.02L, 0},     {1e300L, 1e300L, 1e300L}, {0.3L, 0.5L, -1},
};
constexpr int kStartViewCount = sizeof kStartViews / sizeof kStartViews[0];

enum Operation : uint8_t {
  kStep,
  kJump,
  kCatchUp,
  kZoomIn,
  kZoomOut,
  kZoomAny,
  kPanArrow,
  kPanAny,
  kClear,
  kDraw,
  kReDraw,
  kGetVisIter,
  kSetColors,
  kChangeColors,
  kSetPrecision,
  kRead,
  kOperationCount
};

// The arrow keys' pans.
constexpr float kArrows[4][2] = {{0, -0.125f}, {0, 0.125f}, {0.125f, 0}, {-0.125f, 0}};

bool HasEngine(const AbstractModel& model) {
  return model.precision == 'f' || model.precision == 'd' || model.precision == 'l' ||
         model.precision == kDeepLetter;
}

// The facade's precision is the one its current view needs.
void CheckPrecisionFits(AbstractModel& model) {
  const Position view = model.GetPos();
  const char needed = AbstractModel::NeedsDeep(model.width, model.height, view)
                          ? kDeepLetter
                          : model.GetPrecisionRequirement(model.width, model.height, view);
  FUZZ_CHECK(model.precision == needed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    std::exit(1);
  }
  std::atexit(SDL_Quit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  Settings settings;
  settings.width = 1 + input.Byte() % kMaxSide;
  settings.height = 1 + input.Byte() % kMaxSide;
  const int choice = input.Byte();
  if (choice < kStartViewCount) {
    settings.centerRe = kStartViews[choice].centerRe;
    settings.centerIm = kStartViews[choice].centerIm;
    settings.scale = kStartViews[choice].scale;
  } else {
    // What atof can give; the shell refuses a view that is not finite before any model.
    settings.centerRe = input.Raw<double>();
    settings.centerIm = input.Raw<double>();
    settings.scale = input.Raw<double>();
    if (!CheckStartView(settings).empty()) return 0;
  }

  SDL_Surface* screen =
      SDL_CreateRGBSurface(SDL_SWSURFACE, settings.width, settings.height, 32, 0xff0000, 0xff00, 0xff, 0);
  FUZZ_CHECK(screen != nullptr);
  AbstractModel model(settings.width, settings.height, StartPosition(settings));
  CheckPrecisionFits(model);

  for (int done = 0; done < kMaxOperations && !input.Empty(); ++done) {
    const char before = model.precision;
    const bool wasLive = HasEngine(model);
    const int curIter = model.GetCurIter();
    // A re-selecting call that leaves the view alone ends with the precision it needs,
    // and a switch starts the new engine on the first colour scheme.
    bool keepsView = true;
    switch (input.Byte() % kOperationCount) {
      case kStep:
        model.Step();
        FUZZ_CHECK(model.precision == before);
        if (wasLive) FUZZ_CHECK(model.GetCurIter() == curIter + 1);
        continue;
      case kJump: {
        const int depth = input.Between(-64, kMaxJump);
        model.Jump(depth);
        FUZZ_CHECK(model.GetCurIter() == depth);
        break;
      }
      case kCatchUp:
        model.CatchUp();
        // A fresh engine has no depth to return to.
        if (model.precision != before) FUZZ_CHECK(model.GetCurIter() == 0);
        break;
      case kZoomIn:
        model.Zoom(0.5f);
        keepsView = false;
        break;
      case kZoomOut:
        model.Zoom(2);
        keepsView = false;
        break;
      case kZoomAny:
        model.Zoom(input.Raw<float>());
        keepsView = false;
        break;
      case kPanArrow: {
        const float* arrow = kArrows[input.Byte() % 4];
        model.Pan(arrow[0], arrow[1]);
        keepsView = false;
        break;
      }
      case kPanAny: {
        const float dx = input.Raw<float>();
        model.Pan(dx, input.Raw<float>());
        keepsView = false;
        break;
      }
      case kClear:
        model.Clear();
        FUZZ_CHECK(model.GetCurIter() == 0);
        break;
      case kDraw:
        model.Draw(screen);
        break;
      case kReDraw:
        model.ReDraw(screen);
        break;
      case kGetVisIter: {
        const int found = model.GetVisIter(input.Between(-16, kProbeLimit));
        FUZZ_CHECK(found >= 0);
        FUZZ_CHECK(model.precision == before);
        continue;
      }
      case kSetColors: {
        const int n = input.Raw<int32_t>();
        model.SetColors(n);
        FUZZ_CHECK(model.GetColorID() == ((n % kColorCount) + kColorCount) % kColorCount);
        CheckPrecisionFits(model);
        continue;
      }
      case kChangeColors:
        model.ChangeColors();
        FUZZ_CHECK(model.GetColorID() >= 0 && model.GetColorID() < kColorCount);
        CheckPrecisionFits(model);
        continue;
      case kSetPrecision: {
        const uint8_t letter = input.Byte();
        model.SetPrecision(letter < 4 ? "fdl0"[letter] : static_cast<char>(letter));
        continue;
      }
      case kRead: {
        const Position view = model.GetPos();
        const char needed = model.GetPrecisionRequirement(model.width, model.height, view);
        FUZZ_CHECK(needed == 'f' || needed == 'd' || needed == 'l');
        FUZZ_CHECK(model.precision == before);
        continue;
      }
    }
    if (keepsView) CheckPrecisionFits(model);
    FUZZ_CHECK(HasEngine(model));
    if (model.precision != before) FUZZ_CHECK(model.GetColorID() == 0);
  }
  SDL_FreeSurface(screen);
  return 0;
}
