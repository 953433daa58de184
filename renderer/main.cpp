// mandelscope-render: one view, or the frames of a zoom film, to PNG files without a
// window, through the explorer's own engine and colours.

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "files/png_file.h"
#include "renderer/render_job.h"
#include "renderer/render_options.h"

namespace {

// Between the bands of a picture one thread compresses the PNG alone. OpenMP's default
// keeps idle threads spinning for milliseconds after every region, which took the
// processors that thread and other programs need and made small budgets (thin bands)
// several times slower; the renderer's threads sleep instead, unless the user chose a
// policy. The runtime reads it only as it loads, hence the fresh start of this program.
void SleepWhenIdle(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Without /proc the render goes on with the default policy.
}

}  // namespace

int main(int argc, char** argv) {
  SleepWhenIdle(argv);
  RenderOptions options;
  int status = 0;
  if (ParseRenderOptions(argc, argv, options, status) == ParseOutcome::kExit) return status;

  // Painting targets software surfaces only; the dummy driver gives SDL what it needs
  // for them without a display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    std::fprintf(stderr, "mandelscope-render: cannot start SDL: %s\n", SDL_GetError());
    return 1;
  }
  RemoveTempFileOnInterrupt();
  const bool showProgress = !options.quiet && isatty(STDERR_FILENO) == 1;
  status = RunRender(options, showProgress ? stderr : nullptr);
  SDL_Quit();
  return status;
}
