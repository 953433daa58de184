#pragma once
// Reads a fuzzer's bytes as a stream of small values; past the end every read gives 0,
// so any input, however short, is a complete case.

#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return offset_ >= size_; }

  uint8_t Byte() {
    uint8_t value = 0;
    Read(&value, sizeof value);
    return value;
  }

  template <typename T>
  T Raw() {
    T value{};
    Read(&value, sizeof value);
    return value;
  }

  // An integer in [low, high], taken from two bytes.
  int Between(int low, int high) {
    const unsigned range = static_cast<unsigned>(high - low) + 1;
    return low + static_cast<int>(Raw<uint16_t>() % range);
  }

 private:
  void Read(void* out, size_t count) {
    const size_t available = offset_ < size_ ? size_ - offset_ : 0;
    const size_t taken = count < available ? count : available;
    if (taken > 0) std::memcpy(out, data_ + offset_, taken);
    offset_ += count;
  }

  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};
