/*
 * Colours one escaped pixel: the gradient or the plain paper gives the base colour, which distance
 * shading then scales.
 */
#include "render/continuous_colors.h"

#include <algorithm>
#include <cmath>

double ContinuousColors::Position(double nu) const {
  // Negative nu counts as 0, since log1p(-1) is minus infinity.
  const double x = logarithmic ? std::log1p(std::max(nu, 0.0)) : nu;
  return x * scale + offset;
}

Rgb ContinuousColors::Escaped(const EscapeValues& values, double pixelWidth) const {
  Rgb color = smooth ? gradient.At(Position(values.nu)) : paper;
  if (distance) {
    const double shade = DistanceShade(values.distance / pixelWidth);
    const auto dim = [shade](uint8_t x) { return static_cast<uint8_t>(std::lround(x * shade)); };
    color = Rgb{dim(color.r), dim(color.g), dim(color.b)};
  }
  return color;
}
