#include "app/openmp_setup.h"

#include <unistd.h>

#include <cstdlib>

#include "engine/team.h"

namespace {

// Spins of a waiting thread before it sleeps (well under a millisecond): as fast as the
// runtime's long default on an idle machine, while a busy one soon gets its processors
// back. Measured beside two busy processes, 1000 spins slept too often between regions.
constexpr char kShortSpin[] = "10000";

bool Set(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

void ConfigureOpenMp(char** argv) {
  if (!Set("OMP_WAIT_POLICY") && !Set("GOMP_SPINCOUNT") &&
      setenv("GOMP_SPINCOUNT", kShortSpin, 0) == 0) {
    execv("/proc/self/exe", argv);
    // Without the restart the runtime keeps its default spin: slower beside busy programs,
    // the same results.
    unsetenv("GOMP_SPINCOUNT");
  }
  if (!Set("OMP_NUM_THREADS") && !Set("OMP_DYNAMIC")) BalanceTeamToFreeProcessors(true);
}
