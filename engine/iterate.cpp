#include "engine/mandel_model.h"

// Placeholder until iteration lands.
template <typename T>
void MandelModel<T>::Step() {
  ++curIter;
}

template <typename T>
void MandelModel<T>::Jump(int n) {
  curIter = n;
}

template void MandelModel<float>::Step();
template void MandelModel<double>::Step();
template void MandelModel<long double>::Step();
template void MandelModel<float>::Jump(int);
template void MandelModel<double>::Jump(int);
template void MandelModel<long double>::Jump(int);
