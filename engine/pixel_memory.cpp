#include "engine/pixel_memory.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace {

// Large blocks sit on huge-page boundaries and ask for huge pages: a 1920x1080 long double
// engine then faults in a few dozen pages instead of thousands.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      alignment_(std::exchange(other.alignment_, 0)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    alignment_ = std::exchange(other.alignment_, 0);
  }
  return *this;
}

PixelMemory::~PixelMemory() { Release(); }

void PixelMemory::Release() {
  if (data_ != nullptr) ::operator delete[](data_, std::align_val_t(alignment_));
  data_ = nullptr;
  capacity_ = 0;
  alignment_ = 0;
}

void PixelMemory::Reserve(std::size_t bytes) {
  if (bytes <= capacity_ && data_ != nullptr) return;
  Release();
  if (bytes == 0) bytes = 1;
  const bool huge = bytes >= kHugePage;
  const std::size_t alignment = huge ? kHugePage : PixelLayout::kAlignment;
  // Whole huge pages, so the advice covers the block; the check keeps the rounding in range.
  if (bytes > static_cast<std::size_t>(-1) - alignment) throw std::bad_alloc();
  const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
  void* block = ::operator new[](rounded, std::align_val_t(alignment));
  // Only advice: without transparent huge pages the block works the same.
  if (huge) madvise(block, rounded, MADV_HUGEPAGE);
  data_ = static_cast<unsigned char*>(block);
  capacity_ = rounded;
  alignment_ = alignment;
}
