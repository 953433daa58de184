#include "app/script.h"

// Placeholder until the benchmark script lands.
void RunScript(SDL_Surface*&, AbstractModel&, Clock&) {}
