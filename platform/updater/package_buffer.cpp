#include "platform/updater/package_buffer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace platform::updater {
namespace {

constexpr size_t kMinCapacity = 1 << 20;
constexpr size_t kHugePage = 2 << 20;  // x86-64 and arm64 with 4 KiB pages
constexpr size_t kFillAhead = 8 << 20;

size_t page_size() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Address space for `capacity` bytes starting on a huge-page boundary, marked for huge pages:
// making 100 MB present then takes fifty page allocations instead of twenty-five thousand.
unsigned char* map_aligned(size_t capacity) {
  if (capacity > std::numeric_limits<size_t>::max() / 2) throw std::bad_alloc();
  const size_t length = round_up(capacity, page_size());
  const size_t span = length + kHugePage;
  void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto* const raw = static_cast<unsigned char*>(p);
  auto* const start = raw + (round_up(reinterpret_cast<uintptr_t>(raw), kHugePage) - reinterpret_cast<uintptr_t>(raw));
  if (start > raw) ::munmap(raw, static_cast<size_t>(start - raw));
  if (raw + span > start + length) ::munmap(start + length, static_cast<size_t>(raw + span - (start + length)));
  ::madvise(start, length, MADV_HUGEPAGE);  // no effect where huge pages are switched off
  return start;
}

}  // namespace

// Makes the pages of one mapping present on its own thread, from `from` on and never more
// than kFillAhead beyond what the writer has reported. Fresh memory can cost more than the
// data's arrival (in a virtual machine, the host may have to supply every page), and here
// that cost overlaps the download instead of stalling it; pages the filler has not reached
// yet simply fault in as they are written. Destroying it stops and joins the thread.
class PackageBuffer::Filler {
 public:
  Filler(unsigned char* data, size_t capacity, size_t from)
      : data_(data), end_(round_up(capacity, page_size())), written_(from),
        thread_([this, from](std::stop_token stop) { run(stop, from / page_size() * page_size()); }) {}

  void written(size_t size) {
    written_.store(size);
    if (size >= wake_at_.load()) {
      std::lock_guard lock(mutex_);
      wake_.notify_one();
    }
  }

 private:
  void run(std::stop_token stop, size_t present) {
    while (present < end_ && !stop.stop_requested()) {
      const size_t limit = std::min(end_, written_.load() + kFillAhead);
      if (present < limit) {
        const size_t step = std::min(kHugePage - present % kHugePage, end_ - present);
        if (::madvise(data_ + present, step, MADV_POPULATE_WRITE) != 0) return;  // old kernel, or no memory
        present += step;
        continue;
      }
      const size_t wake_at = present + kHugePage - kFillAhead;
      wake_at_.store(wake_at);
      std::unique_lock lock(mutex_);
      wake_.wait(lock, stop, [&] { return written_.load() >= wake_at; });
      wake_at_.store(std::numeric_limits<size_t>::max());
    }
  }

  unsigned char* const data_;
  const size_t end_;
  std::atomic<size_t> written_;
  std::atomic<size_t> wake_at_{std::numeric_limits<size_t>::max()};
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: stops and joins before the members above go
};

PackageBuffer::PackageBuffer() = default;

PackageBuffer::PackageBuffer(PackageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      filler_(std::move(other.filler_)) {}

PackageBuffer& PackageBuffer::operator=(PackageBuffer&& other) noexcept {
  PackageBuffer old(std::move(*this));
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  std::swap(filler_, other.filler_);
  return *this;
}

PackageBuffer::~PackageBuffer() {
  filler_.reset();
  if (data_) ::munmap(data_, capacity_);
}

void PackageBuffer::grow_to(size_t capacity) {
  unsigned char* const fresh = map_aligned(capacity);
  filler_.reset();
  // The pages already there move to the head of the new range; nothing is copied.
  if (data_ && ::mremap(data_, capacity_, capacity_, MREMAP_MAYMOVE | MREMAP_FIXED, fresh) == MAP_FAILED) {
    ::munmap(fresh, capacity);
    throw std::bad_alloc();
  }
  data_ = fresh;
  capacity_ = capacity;
  if (capacity < kHugePage) return;  // too small to be worth a thread
  try {
    filler_ = std::make_unique<Filler>(data_, capacity_, size_);
  } catch (const std::system_error&) {
    // no thread to be had: the pages fault in as they are written
  }
}

void PackageBuffer::reserve(size_t capacity) {
  if (capacity > capacity_) grow_to(capacity);
}

void PackageBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  const size_t needed = size_ + bytes.size();
  if (needed > capacity_) grow_to(std::max({needed, capacity_ * 2, kMinCapacity}));
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ = needed;
  if (filler_) filler_->written(size_);
}

}  // namespace platform::updater
