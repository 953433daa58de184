#include "engine/mandel_model.h"

// Placeholder until zooming lands.
template <typename T>
void MandelModel<T>::Zoom(float factor) {
  spanRe = spanRe * factor;
  spanIm = spanIm * factor;
  Clear();
}

template void MandelModel<float>::Zoom(float);
template void MandelModel<double>::Zoom(float);
template void MandelModel<long double>::Zoom(float);
