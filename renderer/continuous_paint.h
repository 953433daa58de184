#pragma once
// The continuous colourings of a band's pixels, from what the engine or the deep
// perturbation left: the first count found outside and z there. Smooth colouring
// continues z past that count; distance shading needs the derivative dz/dc, which the
// engine does not keep, so for the engine's pixels the orbit is iterated again from 0 in
// the engine's own arithmetic to the known count with the derivative beside it (the
// engine's loops stay as they are).

#include <omp.h>

#include <cstdint>
#include <type_traits>

#include "engine/orbit.h"
#include "engine/team.h"
#include "render/continuous_colors.h"

// A pixel's orbit as the iteration left it; inside when it never escaped below the limit.
template <typename T>
struct EscapedOrbit {
  bool inside;
  int32_t count;
  T zr, zi;
  // dz/dc at the count, where the iteration followed it (deep pixels); otherwise distance
  // shading iterates the orbit again.
  bool derivative = false;
  long double dr = 0, di = 0;
};

// z iterated again from 0 for count steps in T, as the engine did, with dz/dc beside it in
// double (long double for a long double orbit: the x87 unit is several times slower); the
// continued values.
template <typename T>
EscapeValues ReiteratedEscape(int32_t count, T cr, T ci) {
  using D = std::conditional_t<std::is_same_v<T, long double>, long double, double>;
  T zr = 0, zi = 0;
  D dr = 0, di = 0;
  for (int32_t n = 0; n < count; ++n) {
    const D zrl = zr, zil = zi;
    const D r = 2 * (zrl * dr - zil * di) + 1;
    di = 2 * (zrl * di + zil * dr);
    dr = r;
    IterateOrbit(zr, zi, cr, ci);
  }
  return ContinueEscape(count, zr, zi, cr, ci, dr, di);
}

// Paints rows x columns pixels into rgb (rows of pictureWidth pixels, from firstColumn
// on). orbit(r, k) gives the pixel's EscapedOrbit<T>, cRe(k) and cIm(r) its c in T;
// pixelWidth is a pixel's width in the plane.
template <typename T, typename Orbit, typename ColumnC, typename RowC>
void PaintContinuous(const ContinuousColors& colors, int rows, int columns, Orbit orbit, ColumnC cRe, RowC cIm,
                     double pixelWidth, int pictureWidth, int firstColumn, uint8_t* rgb) {
  // Rows near the set cost far more than others when the orbits are iterated again.
#pragma omp parallel for schedule(dynamic, 1) num_threads(TeamSize())
  for (int r = 0; r < rows; ++r) {
    uint8_t* out = rgb + (static_cast<size_t>(r) * pictureWidth + firstColumn) * 3;
    const T ci = cIm(r);
    for (int k = 0; k < columns; ++k) {
      const EscapedOrbit<T> pixel = orbit(r, k);
      Rgb color = colors.inside;
      if (!pixel.inside) {
        const T cr = cRe(k);
        const EscapeValues values =
            !colors.distance   ? ContinueEscape(pixel.count, pixel.zr, pixel.zi, cr, ci)
            : pixel.derivative ? ContinueEscape(pixel.count, pixel.zr, pixel.zi, cr, ci, pixel.dr, pixel.di)
                               : ReiteratedEscape<T>(pixel.count, cr, ci);
        color = colors.Escaped(values, pixelWidth);
      }
      out[3 * k] = color.r;
      out[3 * k + 1] = color.g;
      out[3 * k + 2] = color.b;
    }
  }
}
