#pragma once
// The visible-iteration probe as a function of a view's c values, for any engine: the
// sampled border of a width x height view whose column k has c real part cRe[k] and whose
// row r has c imaginary part cIm[r]. MandelModel::GetVisIter is this probe on its own
// arrays; an engine that does not hold such arrays, a band of a larger view or a deeper
// one, calls it with the whole view's c values.

#include <cstdint>

// Every eighth row and column of the border is sampled, plus the last one.
constexpr int kProbeStride = 8;

// The next sampled row or column after index in a line of size, or size when done.
inline int NextProbeSample(int index, int size) {
  if (index >= size - 1) return size;
  return index + kProbeStride < size ? index + kProbeStride : size - 1;
}

// Calls visit(row, column) for every border pixel the probe samples, in its order: rows 0,
// 8, 16, ... and the last; on the first and last rows the columns 0, 8, 16, ... and the
// last, on the others the first and the last column.
template <typename Visit>
void ForEachProbedPixel(int width, int height, Visit visit) {
  for (int row = 0; row < height; row = NextProbeSample(row, height)) {
    if (row == 0 || row == height - 1) {
      for (int column = 0; column < width; column = NextProbeSample(column, width)) visit(row, column);
    } else {
      visit(row, 0);
      if (width > 1) visit(row, width - 1);
    }
  }
}

template <typename T>
struct ProbeView {
  int width;
  int height;
  const T* cRe;  // width values
  const T* cIm;  // height values
  T bailout;
  // The pixels' state, row-major; null for a fresh view, where every z and count is 0.
  const T* zRe = nullptr;
  const T* zIm = nullptr;
  const int32_t* iterCount = nullptr;
};

// The lowest count below best at which a sampled border pixel fails the escape test, its
// copy iterated from its own count, or best when none does.
template <typename T>
int ProbeBorder(const ProbeView<T>& view, int best);

// What GetVisIter(limit) answers on a fresh engine with these c values.
template <typename T>
int FreshViewVisIter(int width, int height, const T* cRe, const T* cIm, int limit);
