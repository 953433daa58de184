// The entry point: SDL up, options read, window open, model built, then the benchmark
// script or the interactive loop, then shutdown in the reverse order.

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/clock.h"
#include "app/keys.h"
#include "app/loop.h"
#include "app/openmp_setup.h"
#include "app/options.h"
#include "app/output.h"
#include "app/script.h"
#include "app/settings.h"
#include "model/abstract_model.h"

namespace {

constexpr int kBitsPerPixel = 32;
constexpr int kExitSdlFailed = 1;
constexpr int kExitNoWindow = 2;
constexpr int kExitOutOfMemory = 3;
constexpr int kExitWriteFailed = 4;

SDL_Surface* OpenWindow(const Settings& settings) {
  SDL_Surface* screen = SDL_SetVideoMode(settings.width, settings.height, kBitsPerPixel, settings.videoFlags);
  if (screen != nullptr) return screen;
  // The fixed fallback mode is only tried to tell the user whether any window works.
  if (SDL_SetVideoMode(640, 480, kBitsPerPixel, settings.videoFlags) == nullptr) {
    std::fprintf(stderr, "Couldn't set 640x480x%d video mode: %s\n", kBitsPerPixel, SDL_GetError());
  }
  SDL_Quit();
  std::exit(kExitNoWindow);
}

}  // namespace

extern "C" int SDL_main(int argc, char** argv) {
  HoldClosedStandardStreams();
  ConfigureOpenMp();
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    std::fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
    std::exit(kExitSdlFailed);
  }
  const double startTime = wall_clock();

  Settings settings;
  if (ParseOptions(argc, argv, settings) != ParseResult::kOk) {
    SDL_Quit();
    return 1;
  }
  const std::string viewError = CheckStartView(settings);
  if (!viewError.empty()) {
    std::fputs(viewError.c_str(), stderr);
    SDL_Quit();
    return 1;
  }

  SDL_Surface* screen = OpenWindow(settings);
  Clock clock;
  AbstractModel* model = nullptr;
  int writeError = 0;
  try {
    model = new AbstractModel(settings.width, settings.height, StartPosition(settings), StartCentre(settings));
    if (settings.smooth) model->SetContinuous(&SmoothColors());
    if (settings.runScript) {
      writeError = RunScript(screen, *model, clock).writeError;
    } else {
      writeError = RunLoop(settings, screen, *model, startTime, clock);
    }
  } catch (const std::bad_alloc&) {
    if (settings.showTiming) std::putchar('\n');
    std::fprintf(stderr, "Not enough memory for a %dx%d view.\n", settings.width, settings.height);
    SDL_Quit();
    delete model;
    return kExitOutOfMemory;
  }

  if (settings.showTiming) {
    if (writeError == 0) writeError = WriteResults(stdout, "\n");
    // The results count as written only once standard output has been closed without error.
    const int closeError = CloseResults(stdout);
    if (writeError == 0) writeError = closeError;
  }
  SDL_Quit();
  delete model;
  if (writeError != 0) {
    std::fprintf(stderr, "mandelscope: cannot write the results: %s\n", std::strerror(writeError));
    return kExitWriteFailed;
  }
  return 0;
}

int main(int argc, char** argv) { std::exit(SDL_main(argc, argv)); }
