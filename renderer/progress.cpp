#include "renderer/progress.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>

namespace {

// The in-band line is rewritten at most this often, in seconds.
constexpr double kShowInterval = 0.1;
// The share of a row's work that computing it counts for; writing (PNG compression)
// counts for the rest.
constexpr double kComputedShare = 0.5;

double Seconds() {
  timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

}  // namespace

void FormatProgress(double done, long long total, double elapsed, char* line, int size) {
  const double fraction = total > 0 ? std::min(done / static_cast<double>(total), 1.0) : 1.0;
  const int percent = static_cast<int>(std::floor(fraction * 100.0));
  if (fraction <= 0 || !(elapsed >= 0)) {
    std::snprintf(line, static_cast<size_t>(size), "%3d%% done", percent);
    return;
  }
  // Rows are taken as equally costly: a fair guess for a picture, and it only improves.
  const double left = std::min(elapsed * (1.0 - fraction) / fraction, 359999.0);
  const long long seconds = static_cast<long long>(std::lround(left));
  std::snprintf(line, static_cast<size_t>(size), "%3d%% done, %lld:%02lld:%02lld left", percent, seconds / 3600,
                seconds / 60 % 60, seconds % 60);
}

Progress::Progress(long long totalRows, std::FILE* stream)
    : totalRows_(totalRows), start_(Seconds()), stream_(stream) {}

void Progress::Advance(long long rows) {
  doneRows_ += rows;
  Show(static_cast<double>(doneRows_));
}

void Progress::ShowWithin(double computedRows) {
  ShowAtMostEvery(static_cast<double>(doneRows_) + computedRows * kComputedShare);
}

void Progress::ShowWritten(int bandRows, int writtenRows) {
  ShowAtMostEvery(static_cast<double>(doneRows_) + bandRows * kComputedShare + writtenRows * (1 - kComputedShare));
}

void Progress::ShowAtMostEvery(double done) {
  if (stream_ == nullptr) return;
  const double now = Seconds();
  if (now - lastShown_ < kShowInterval) return;
  Show(done);
}

void Progress::Show(double done) {
  if (stream_ == nullptr) return;
  lastShown_ = Seconds();
  char line[80];
  FormatProgress(done, totalRows_, lastShown_ - start_, line, sizeof line);
  std::fprintf(stream_, "\r%s\033[K", line);
  std::fflush(stream_);
  shown_ = true;
}

void Progress::Finish() {
  if (stream_ == nullptr || !shown_) return;
  std::fputs("\r\033[K", stream_);
  std::fflush(stream_);
}
