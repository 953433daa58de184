// The visible-iteration probe: the lowest escape count known on the view or found on a
// sparse sample of its border, which bounds Jump's untested blocks.

#include "engine/mandel_model.h"
#include "engine/orbit.h"

namespace {

// Every eighth row and column of the border is sampled, plus the last one.
constexpr int kProbeStride = 8;

// The next sampled row or column after index in a line of size, or size when done.
int NextSample(int index, int size) {
  if (index >= size - 1) return size;
  return index + kProbeStride < size ? index + kProbeStride : size - 1;
}

}  // namespace

template <typename T>
int MandelModel<T>::GetVisIter(int limit) {
  int best = limit;
  const int pixels = PixelCount();
  for (int i = 0; i < pixels; ++i) {
    if (alive[i] == 0 && iterCount[i] < best) best = iterCount[i];
  }

  // Iterates a copy of one pixel no further than best; a known count caps the work.
  auto probe = [&](int row, int column) {
    const int index = row * width + column;
    T zr = zRe[index];
    T zi = zIm[index];
    const T cr = cRe[column];
    const T ci = cIm[row];
    for (int j = iterCount[index]; j < best; ++j) {
      if (IsOutside(zr, zi, bailout)) {
        best = j;
        return;
      }
      IterateOrbit(zr, zi, cr, ci);
    }
  };

  for (int row = 0; row < height; row = NextSample(row, height)) {
    if (row == 0 || row == height - 1) {
      for (int column = 0; column < width; column = NextSample(column, width)) probe(row, column);
    } else {
      probe(row, 0);
      if (width > 1) probe(row, width - 1);
    }
  }
  return best == limit ? 0 : best;
}

template int MandelModel<float>::GetVisIter(int);
template int MandelModel<double>::GetVisIter(int);
template int MandelModel<long double>::GetVisIter(int);
