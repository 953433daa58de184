#pragma once
// One block of memory for all of an engine's per-pixel arrays. Whoever switches engines
// keeps the block and hands it to the next engine, so a switch neither returns the pages
// to the system nor faults fresh ones in: both cost milliseconds on a large view.

#include <cstddef>

class PixelMemory {
 public:
  PixelMemory() = default;
  PixelMemory(PixelMemory&& other) noexcept;
  PixelMemory& operator=(PixelMemory&& other) noexcept;
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;
  ~PixelMemory();

  // Makes the block at least bytes long. A block too small is released before the larger
  // one is allocated, so two never exist together; a failure throws std::bad_alloc and
  // leaves the block empty.
  void Reserve(std::size_t bytes);
  unsigned char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

 private:
  void Release();

  unsigned char* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t alignment_ = 0;
};

// Carves consecutive arrays out of a block, each aligned for whole vector loads. With a
// null block it only adds up the bytes the arrays need.
class PixelLayout {
 public:
  explicit PixelLayout(unsigned char* block = nullptr) : block_(block) {}

  // The next array of count elements of E (null when only measuring).
  template <typename E>
  E* Take(long long count) {
    used_ = (used_ + kAlignment - 1) / kAlignment * kAlignment;
    E* array = block_ == nullptr ? nullptr : reinterpret_cast<E*>(block_ + used_);
    used_ += static_cast<std::size_t>(count) * sizeof(E);
    return array;
  }
  std::size_t used() const { return used_; }

  static constexpr std::size_t kAlignment = 64;

 private:
  unsigned char* block_;
  std::size_t used_ = 0;
};
