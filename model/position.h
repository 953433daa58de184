#pragma once

// A view of the complex plane: its centre and the whole width and height it covers.
struct Position {
  long double centerRe;
  long double centerIm;
  long double spanRe;
  long double spanIm;
};
