#include "app/openmp_setup.h"

#include <cstdlib>

#include "engine/team.h"

// The runtime's long default spin is kept: with the team sized to the free processors, no
// thread shares its processor with a busy program, and waiting threads that spin start
// the next region soonest. A short spin (GOMP_SPINCOUNT=10000) measured up to twice as
// slow at 1920x1080, idle or beside busy programs.
void ConfigureOpenMp() {
  if (std::getenv("OMP_DYNAMIC") == nullptr) BalanceTeamToFreeProcessors(true);
  // The runtime starts its threads in the first parallel region: an empty one here, while
  // the window opens, spares the first frame that start (several milliseconds).
#pragma omp parallel
  {
  }
}
