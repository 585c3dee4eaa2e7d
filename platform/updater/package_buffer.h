// The one in-memory buffer that a downloaded package grows in. It lives in its own anonymous
// mapping: growing it moves pages instead of copying them (so it never holds two copies, known
// size or not). The mapping asks for huge pages, and a helper thread makes its pages present
// a little ahead of the data, so the writer seldom waits for fresh memory. An announced size
// only reserves address space, so a false Content-Length costs no memory beyond that lead.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace platform::updater {

class PackageBuffer {
 public:
  PackageBuffer();
  PackageBuffer(PackageBuffer&& other) noexcept;
  PackageBuffer& operator=(PackageBuffer&& other) noexcept;
  PackageBuffer(const PackageBuffer&) = delete;
  PackageBuffer& operator=(const PackageBuffer&) = delete;
  ~PackageBuffer();

  void reserve(size_t capacity);  // address space only
  void append(std::string_view bytes);  // throws std::bad_alloc when memory runs out

  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }
  std::span<const unsigned char> bytes() const { return {data_, size_}; }

 private:
  class Filler;
  void grow_to(size_t capacity);
  unsigned char* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
  std::unique_ptr<Filler> filler_;  // works on the current mapping only
};

}  // namespace platform::updater
