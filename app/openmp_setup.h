#pragma once
// OpenMP's set-up for a desktop, where other programs always run beside the explorer.

// Unless the user chose a wait policy (OMP_WAIT_POLICY or GOMP_SPINCOUNT), restarts the
// program once with a short spin, so that threads waiting at the end of a region soon
// give their processors back; the OpenMP runtime reads its settings only when it starts.
// Unless the user chose the team (OMP_NUM_THREADS or OMP_DYNAMIC), sizes the engine's
// teams to the processors that other programs leave free. Neither changes any result.
void ConfigureOpenMp(char** argv);
