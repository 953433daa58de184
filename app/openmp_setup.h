#pragma once
// OpenMP's set-up for a desktop, where other programs always run beside the explorer.

// Unless the user chose the runtime's own dynamic teams (OMP_DYNAMIC), sizes the engine's
// teams to the processors that other programs leave free, never beyond OpenMP's default
// team (which OMP_NUM_THREADS sets), and starts the runtime's threads. Changes no result.
void ConfigureOpenMp();
