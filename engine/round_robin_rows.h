#pragma once
// Static division of rows among the threads of a parallel region, dealt round-robin:
// thread t of n takes rows t, t + n, t + 2n, ... Neighbouring rows cost about the same,
// while whole bands of rows (through the set or outside it) differ by orders of magnitude,
// so dealing rows one at a time keeps every thread about equally busy until the end.

struct ThreadRows {
  int first;  // the thread's first row
  int step;   // the team size
  int end;    // the height: rows at or beyond it do not exist

  ThreadRows(int height, int threadCount, int thread)
      : first(thread), step(threadCount), end(height) {}

  // The thread's rows of the band [firstRow, endRow), dealt the same way from its top.
  static ThreadRows Within(int firstRow, int endRow, int threadCount, int thread) {
    ThreadRows rows(endRow, threadCount, thread);
    rows.first = firstRow + thread;
    return rows;
  }

  // Calls body(row) for every row of the thread, in increasing order.
  template <typename Body>
  void ForEach(Body&& body) const {
    for (long long row = first; row < end; row += step) body(static_cast<int>(row));
  }
};
