// mandelscope-render: one view, or the frames of a zoom film, to PNG files without a
// window, through the explorer's own engine and colours.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "files/png_file.h"
#include "renderer/render_job.h"
#include "renderer/render_options.h"

namespace {

// Between the bands of a picture one thread writes the file alone. OpenMP's default keeps
// idle threads spinning for milliseconds after every region, which took the processors
// that thread and other programs need and made small budgets (thin bands) several times
// slower; the renderer's threads sleep instead, unless the user chose a policy. The
// runtime reads it only as it loads, in its constructor. The executable's
// pre-initialisation runs before any library's constructor, on the environment's own
// array (the C library takes that array as it starts, so a new one would be lost): the
// policy borrows the slot of the shell's "_" entry (the command's path, which no library
// reads), and gets it back once the libraries have started. Without that entry the
// program starts afresh with the policy added, which costs a second start.
char passive[] = "OMP_WAIT_POLICY=passive";
char* borrowedEntry = nullptr;

void SleepWhenIdle(int, char** argv, char** envp) {
  if (envp == nullptr) return;
  size_t count = 0;
  char** underscore = nullptr;
  for (; envp[count] != nullptr; ++count) {
    if (std::strncmp(envp[count], "OMP_WAIT_POLICY=", 16) == 0 || std::strncmp(envp[count], "GOMP_SPINCOUNT=", 15) == 0) {
      return;
    }
    if (std::strncmp(envp[count], "_=", 2) == 0) underscore = envp + count;
  }
  if (underscore != nullptr) {
    borrowedEntry = *underscore;
    *underscore = passive;
    return;
  }
  auto** environment = static_cast<char**>(std::malloc((count + 2) * sizeof(char*)));
  if (environment == nullptr) return;
  environment[0] = passive;
  std::memcpy(environment + 1, envp, (count + 1) * sizeof(char*));
  execve("/proc/self/exe", argv, environment);
  // Without /proc the render goes on with the default policy.
  std::free(environment);
}

__attribute__((section(".preinit_array"), used)) void (*const kSleepWhenIdle)(int, char**, char**) = SleepWhenIdle;

// The executable's constructors run after every library's.
__attribute__((constructor)) void ReturnBorrowedEntry() {
  if (borrowedEntry == nullptr) return;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (*entry == passive) *entry = borrowedEntry;
  }
  borrowedEntry = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  RenderOptions options;
  int status = 0;
  if (ParseRenderOptions(argc, argv, options, status) == ParseOutcome::kExit) return status;

  RemoveTempFileOnInterrupt();
  const bool showProgress = !options.quiet && isatty(STDERR_FILENO) == 1;
  return RunRender(options, showProgress ? stderr : nullptr);
}
