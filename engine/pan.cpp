#include "engine/mandel_model.h"

// Placeholder until panning lands.
template <typename T>
void MandelModel<T>::Pan(float, float) {}

template void MandelModel<float>::Pan(float, float);
template void MandelModel<double>::Pan(float, float);
template void MandelModel<long double>::Pan(float, float);
