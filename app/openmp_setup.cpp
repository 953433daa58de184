#include "app/openmp_setup.h"

#include <unistd.h>

#include <cstdlib>

#include "engine/team.h"

namespace {

// Spins of a waiting thread before it sleeps: about as fast as endless spinning on an idle
// machine, while a busy one gets the processors back within microseconds.
constexpr char kShortSpin[] = "1000";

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
