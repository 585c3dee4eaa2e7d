#include "platform/updater/package_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace platform::updater {
namespace {

constexpr size_t kMinCapacity = 1 << 20;
constexpr size_t kPresentStep = 8 << 20;

}  // namespace

PackageBuffer::PackageBuffer(PackageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      present_(std::exchange(other.present_, 0)) {}

PackageBuffer& PackageBuffer::operator=(PackageBuffer&& other) noexcept {
  PackageBuffer old(std::move(*this));
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  std::swap(present_, other.present_);
  return *this;
}

PackageBuffer::~PackageBuffer() {
  if (data_) ::munmap(data_, capacity_);
}

void PackageBuffer::grow_to(size_t capacity) {
  void* p = data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                  : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<unsigned char*>(p);
  capacity_ = capacity;
}

void PackageBuffer::reserve(size_t capacity) {
  if (capacity > capacity_) grow_to(capacity);
}

void PackageBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  const size_t needed = size_ + bytes.size();
  if (needed > capacity_) grow_to(std::max({needed, capacity_ * 2, kMinCapacity}));
  if (needed > present_) {
    // Linux 5.14 and later; on older kernels the pages simply fault in one by one.
    const size_t step = std::min(std::max(kPresentStep, needed - present_), capacity_ - present_);
    ::madvise(data_ + present_, step, MADV_POPULATE_WRITE);
    present_ += step;
  }
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ = needed;
}

}  // namespace platform::updater
