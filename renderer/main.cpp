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

int main(int argc, char** argv) {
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
