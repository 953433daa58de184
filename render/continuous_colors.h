#pragma once
// The continuous colourings beside the explorer's five schemes: an escaped pixel's smooth
// value nu through a gradient palette, distance shading that draws the boundary as fine
// dark lines, or both; pixels that never escaped get one plain colour.

#include "render/gradient.h"
#include "render/smooth.h"

struct ContinuousColors {
  bool smooth = false;    // colour by nu through the gradient
  bool distance = false;  // shade by the distance estimate
  Gradient gradient;
  // Palette cycles per unit of ln(1 + nu), or of nu when not logarithmic. The logarithm
  // keeps deep views, whose values run into the thousands, as calm as shallow ones.
  double scale = 1;
  double offset = 0;  // added to the position, in cycles
  bool logarithmic = true;
  Rgb inside{0, 0, 0};
  Rgb paper{255, 255, 255};  // the ground that distance shading alone draws on

  // The colour of an escaped pixel from its values, pixelWidth being a pixel's width in
  // the plane.
  Rgb Escaped(const EscapeValues& values, double pixelWidth) const;
  // The gradient's position for nu.
  double Position(double nu) const;
};
