#pragma once
// Progress of a render on standard error: percent done and time left, rewritten in place.
// Shown only when standard error is a terminal and the user did not ask for quiet.

#include <cstdio>

class Progress {
 public:
  // totalRows: rows of every picture this run paints.
  Progress(long long totalRows, std::FILE* stream);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // Counts rows as done: computed and written.
  void Advance(long long rows);
  // Within the band being made, before Advance counts it: a row counts half once it is
  // computed (rows may be fractional, as when every row is part way) and the other half
  // once it is written. Callers may call these often: the line is rewritten at most ten
  // times a second.
  void ShowWithin(double computedRows);
  void ShowWritten(int bandRows, int writtenRows);
  // Clears the line, so what follows starts on a clean one.
  void Finish();

 private:
  long long totalRows_;
  long long doneRows_ = 0;
  double start_;
  std::FILE* stream_;
  bool shown_ = false;
  double lastShown_ = 0;

  void ShowAtMostEvery(double done);
  void Show(double done);
};

// The progress line for a fraction done after elapsed seconds: " 42% done, 1:05 left".
void FormatProgress(double done, long long total, double elapsed, char* line, int size);
