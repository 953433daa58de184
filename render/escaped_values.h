#pragma once
// The value an escaped pixel is painted with depends on its count alone, so each count's
// value is computed once and looked up by every pixel that has it.

#include <cstdint>
#include <vector>

// 1/2 + 1/2 sin(sin(2 sqrt n)): pow in double, the sines in single precision.
float EscapedValue(int32_t count);

// EscapedValue for the counts 0 .. Size() - 1, grown as deeper counts come into play. It
// never holds more than kMaxEntries (4 MiB), so a count near INT_MAX costs no memory:
// counts beyond the table, or negative ones, are computed directly.
class EscapedValueTable {
 public:
  static constexpr int32_t kMaxEntries = 1 << 20;

  // Makes the table hold every count up to maxCount, or as many as it may. Runs outside
  // parallel regions; a large growth is shared among the team.
  void Cover(int32_t maxCount);

  float operator()(int32_t count) const {
    return static_cast<uint32_t>(count) < values.size() ? values[static_cast<uint32_t>(count)]
                                                        : EscapedValue(count);
  }
  const float* Data() const { return values.data(); }
  int32_t Size() const { return static_cast<int32_t>(values.size()); }

 private:
  std::vector<float> values;
};
