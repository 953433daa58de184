#include "renderer/film.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Wider fields than this are no file name anyone wants.
constexpr int kMaxFieldWidth = 64;

}  // namespace

long double FrameScale(long double start, long double end, int frames, int index) {
  if (frames <= 1 || index <= 0) return start;
  if (index >= frames - 1) return end;
  const long double progress = static_cast<long double>(index) / static_cast<long double>(frames - 1);
  return start * std::pow(end / start, progress);
}

bool FramePattern::Parse(const std::string& pattern, std::string& error) {
  const size_t percent = pattern.find('%');
  if (percent == std::string::npos) {
    error = "the output of a film needs a frame number in its name, such as frame-%05d.png";
    return false;
  }
  size_t at = percent + 1;
  std::string flags;
  while (at < pattern.size() && std::strchr("0-+ #", pattern[at]) != nullptr) flags += pattern[at++];
  int width = 0;
  while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9') {
    width = width * 10 + (pattern[at++] - '0');
    if (width > kMaxFieldWidth) break;
  }
  const bool integer = at < pattern.size() && std::strchr("diu", pattern[at]) != nullptr;
  if (!integer || width > kMaxFieldWidth || pattern.find('%', at + 1) != std::string::npos) {
    error = "the output pattern must hold exactly one integer conversion (such as %05d) and no other '%'";
    return false;
  }
  prefix_ = pattern.substr(0, percent);
  conversion_ = "%" + flags + (width > 0 ? std::to_string(width) : std::string()) + pattern[at];
  suffix_ = pattern.substr(at + 1);
  return true;
}

std::string FramePattern::Name(int index) const {
  char number[kMaxFieldWidth + 16];
  // conversion_ is built above from checked flags, a bounded width and one of d, i, u.
  if (conversion_.back() == 'u') {
    std::snprintf(number, sizeof number, conversion_.c_str(), static_cast<unsigned>(index));
  } else {
    std::snprintf(number, sizeof number, conversion_.c_str(), index);
  }
  return prefix_ + number + suffix_;
}
