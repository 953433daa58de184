#pragma once
// The pixel-to-plane mapping: the c of row r is spanIm * (r - height/2) / height + centerIm,
// and the same for columns. A renderer that works on bands of a larger view takes its rows'
// c from here, so they are the whole view's to the bit.

// spanned offset / size + centre, in long double, rounded to T once. The integers go
// through T first, so the float engine sees the same offsets it iterates with.
template <typename T>
T MapToPlane(long double span, int offset, int size, long double center) {
  return static_cast<T>(span * static_cast<long double>(static_cast<T>(offset)) /
                            static_cast<long double>(static_cast<T>(size)) +
                        center);
}

// The c of line index (row or column) of a view with size lines across span.
template <typename T>
T MapLine(long double span, int index, int size, long double center) {
  return MapToPlane<T>(span, index - size / 2, size, center);
}
