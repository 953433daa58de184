#include "renderer/film.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Wider fields than this are no file name anyone wants.
constexpr int kMaxFieldWidth = 64;

// A name pattern like the one given, for a message: the stem, -%05d, the extension.
std::string SuggestedPattern(const std::string& name) {
  const size_t slash = name.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.rfind('.');
  const size_t stemEnd = dot != std::string::npos && dot > start ? dot : name.size();
  const std::string stem = stemEnd > start ? name.substr(0, stemEnd) : name + "frame";
  return stem + "-%05d" + name.substr(stemEnd);
}

long long Power10(int n) {
  long long value = 1;
  while (n-- > 0) value *= 10;
  return value;
}

long long FloorDiv(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
long long CeilDiv(long long a, long long b) { return -FloorDiv(-a, b); }

// What one character of a name is: a fixed character, or digit `place` of the frame
// number (0 the most significant).
struct Slot {
  char fixed;
  int place;  // -1 for a fixed character
};

// The characters of the names with a number of `digits` digits (0 when not numbered).
std::vector<Slot> SlotsOf(const FrameNames& names, int digits) {
  std::vector<Slot> slots;
  for (const char c : names.prefix) slots.push_back({c, -1});
  if (names.numbered) {
    const int padding = std::max(names.width - digits, 0);
    if (!names.leftAligned) slots.insert(slots.end(), padding, Slot{names.pad, -1});
    for (int place = 0; place < digits; ++place) slots.push_back({0, place});
    if (names.leftAligned) slots.insert(slots.end(), padding, Slot{' ', -1});
  }
  for (const char c : names.suffix) slots.push_back({c, -1});
  return slots;
}

// A frame number of `digits` digits: those fixed by the other name, and the run from
// `shared` on that the two names have in common.
struct Number {
  int digits = 0;
  std::vector<int> fixed;  // -1 where not fixed
  int shared = -1;         // first shared place, or -1
  int sharedCount = 0;
};

// The interval of values m of the shared run for which number lies in [first, last].
bool SharedRange(const Number& number, int first, int last, long long& low, long long& high) {
  const int k = number.sharedCount;
  long long before = 0, after = 0;
  const int end = number.shared + k;
  for (int place = 0; place < number.shared; ++place) before = before * 10 + number.fixed[place];
  for (int place = end; place < number.digits; ++place) after = after * 10 + number.fixed[place];
  const long long scale = Power10(number.digits - end);
  const long long base = before * Power10(number.digits - number.shared) + after;
  low = std::max(low, CeilDiv(first - base, scale));
  high = std::min(high, FloorDiv(last - base, scale));
  return low <= high;
}

long long ValueOf(const Number& number, long long shared) {
  long long value = 0;
  for (int place = 0; place < number.digits; ++place) {
    const bool inShared = number.shared >= 0 && place >= number.shared && place < number.shared + number.sharedCount;
    const int digit = inShared ? static_cast<int>(shared / Power10(number.shared + number.sharedCount - 1 - place) % 10)
                               : number.fixed[place];
    value = value * 10 + digit;
  }
  return value;
}

// Whether a with aDigits digits and b with bDigits digits give a common name; frame is then
// a's frame number for it.
bool CommonWith(const FrameNames& a, int aDigits, const FrameNames& b, int bDigits, long long& frame) {
  const std::vector<Slot> x = SlotsOf(a, aDigits), y = SlotsOf(b, bDigits);
  if (x.size() != y.size()) return false;
  Number na{aDigits, std::vector<int>(aDigits, -1)}, nb{bDigits, std::vector<int>(bDigits, -1)};
  auto fix = [](Number& number, int place, char c) {
    // A number's first digit is 0 only when it is the only one.
    if (c < '0' || c > '9' || (place == 0 && number.digits > 1 && c == '0')) return false;
    number.fixed[place] = c - '0';
    return true;
  };
  for (size_t i = 0; i < x.size(); ++i) {
    const Slot& s = x[i];
    const Slot& t = y[i];
    if (s.place < 0 && t.place < 0 && s.fixed != t.fixed) return false;
    if (s.place < 0 && t.place >= 0 && !fix(nb, t.place, s.fixed)) return false;
    if (s.place >= 0 && t.place < 0 && !fix(na, s.place, t.fixed)) return false;
    if (s.place >= 0 && t.place >= 0) {
      // The digit runs are contiguous, so the places they share are contiguous too.
      if (na.shared < 0) na.shared = s.place, nb.shared = t.place;
      ++na.sharedCount;
      ++nb.sharedCount;
    }
  }
  const int k = na.sharedCount;
  long long low = 0, high = k > 0 ? Power10(k) - 1 : 0;
  if (k > 0 && ((na.shared == 0 && aDigits > 1) || (nb.shared == 0 && bDigits > 1))) low = Power10(k - 1);
  if (k == 0) na.shared = nb.shared = 0;
  if (a.numbered && !SharedRange(na, a.first, a.last, low, high)) return false;
  if (b.numbered && !SharedRange(nb, b.first, b.last, low, high)) return false;
  frame = a.numbered ? ValueOf(na, low) : 0;
  return true;
}

int DigitsOf(long long value) {
  int digits = 1;
  while (value >= 10) value /= 10, ++digits;
  return digits;
}

// The digit counts of the frame numbers of names: 0 alone when not numbered.
std::vector<int> DigitCounts(const FrameNames& names) {
  if (!names.numbered) return {0};
  std::vector<int> counts;
  for (int digits = DigitsOf(names.first); digits <= DigitsOf(names.last); ++digits) counts.push_back(digits);
  return counts;
}

std::string NameOf(const FrameNames& names, long long frame) {
  if (!names.numbered) return names.prefix;
  std::string number = std::to_string(frame);
  const size_t padding = static_cast<size_t>(std::max(names.width - static_cast<int>(number.size()), 0));
  number = names.leftAligned ? number + std::string(padding, ' ') : std::string(padding, names.pad) + number;
  return names.prefix + number + names.suffix;
}

}  // namespace

std::string CommonName(const FrameNames& a, const FrameNames& b) {
  if (a.numbered && a.first > a.last) return {};
  if (b.numbered && b.first > b.last) return {};
  for (const int aDigits : DigitCounts(a)) {
    for (const int bDigits : DigitCounts(b)) {
      long long frame = 0;
      if (CommonWith(a, aDigits, b, bDigits, frame)) return NameOf(a, frame);
    }
  }
  return {};
}

long double FrameScale(long double start, long double end, int frames, int index) {
  if (frames <= 1 || index <= 0) return start;
  if (index >= frames - 1) return end;
  const long double progress = static_cast<long double>(index) / static_cast<long double>(frames - 1);
  return start * std::pow(end / start, progress);
}

bool FramePattern::Parse(const std::string& pattern, std::string& error) {
  const size_t percent = pattern.find('%');
  if (percent == std::string::npos) {
    error = "a film needs a frame number in each file name, such as " + SuggestedPattern(pattern);
    return false;
  }
  size_t at = percent + 1;
  std::string flags;
  while (at < pattern.size() && std::strchr("0-", pattern[at]) != nullptr) flags += pattern[at++];
  int width = 0;
  while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9') {
    width = width * 10 + (pattern[at++] - '0');
    if (width > kMaxFieldWidth) break;
  }
  const bool integer = at < pattern.size() && std::strchr("diu", pattern[at]) != nullptr;
  if (!integer || width > kMaxFieldWidth || pattern.find('%', at + 1) != std::string::npos) {
    error = "the pattern must hold exactly one frame number: %d, optionally with the flag 0 or - and a width "
            "(such as %05d), and no other '%'";
    return false;
  }
  prefix_ = pattern.substr(0, percent);
  conversion_ = "%" + flags + (width > 0 ? std::to_string(width) : std::string()) + pattern[at];
  suffix_ = pattern.substr(at + 1);
  form_ = FrameNames{};
  form_.prefix = prefix_;
  form_.numbered = true;
  form_.leftAligned = flags.find('-') != std::string::npos;
  form_.pad = !form_.leftAligned && flags.find('0') != std::string::npos ? '0' : ' ';
  form_.width = width;
  form_.suffix = suffix_;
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

FrameNames FramePattern::Names(int first, int last) const {
  FrameNames names = form_;
  names.first = first;
  names.last = last;
  return names;
}
