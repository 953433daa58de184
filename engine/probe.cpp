#include "engine/mandel_model.h"

// Placeholder until the probe lands.
template <typename T>
int MandelModel<T>::GetVisIter(int) {
  return 0;
}

template int MandelModel<float>::GetVisIter(int);
template int MandelModel<double>::GetVisIter(int);
template int MandelModel<long double>::GetVisIter(int);
