#pragma once
// Static division of rows among the threads of a parallel region: thread t of n takes
// the rows [t * block, min(height, (t + 1) * block)) with block = ceil(height / n).

#include <algorithm>

struct RowRange {
  int begin;
  int end;
};

inline RowRange ThreadRows(int height, int threadCount, int thread) {
  const long long block = height / threadCount + (height % threadCount != 0 ? 1 : 0);
  const long long begin = std::min<long long>(height, thread * block);
  const long long end = std::min<long long>(height, begin + block);
  return RowRange{static_cast<int>(begin), static_cast<int>(end)};
}
