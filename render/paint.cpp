#include "engine/mandel_model.h"

// Placeholder until painting lands.
template <typename T>
void MandelModel<T>::Draw(SDL_Surface*& screen) {
  ReDraw(screen);
}

template <typename T>
void MandelModel<T>::ReDraw(SDL_Surface*&) {
  forceRepaint = 0;
}

template void MandelModel<float>::Draw(SDL_Surface*&);
template void MandelModel<double>::Draw(SDL_Surface*&);
template void MandelModel<long double>::Draw(SDL_Surface*&);
template void MandelModel<float>::ReDraw(SDL_Surface*&);
template void MandelModel<double>::ReDraw(SDL_Surface*&);
template void MandelModel<long double>::ReDraw(SDL_Surface*&);
