/*
 * Backs the global operator new and delete with malloc and free, and lets a thread choose to abort
 * when memory runs out. The replaced new operators go through allocate, which reads a per-thread
 * flag that the scope class sets and clears. In AddressSanitizer builds these functions are left
 * out and the scope has no effect on allocation.
 */
#include "config/build_allocation.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

// AddressSanitizer builds keep the sanitizer's allocation functions, which check every delete
// against its new and report a failed allocation themselves.
#if defined(__SANITIZE_ADDRESS__)
#define HALVORAN_OWN_ALLOCATION_FUNCTIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVORAN_OWN_ALLOCATION_FUNCTIONS 0
#endif
#endif
#ifndef HALVORAN_OWN_ALLOCATION_FUNCTIONS
#define HALVORAN_OWN_ALLOCATION_FUNCTIONS 1
#endif

namespace halvoran::config {
namespace {

// Per thread, so other threads keep the standard behaviour while one is inside the scope.
thread_local bool abort_on_failure = false;

#if HALVORAN_OWN_ALLOCATION_FUNCTIONS

// Formats on the stack and writes straight to the descriptor, so reporting needs no further heap
// memory. The longest text, with a 20-digit size, is 55 characters and fits the buffer.
[[noreturn]] void allocation_failed(std::size_t size) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, "memory allocation of %zu bytes failed\n", size);
  if (length > 0) (void)!::write(STDERR_FILENO, text, static_cast<std::size_t>(length));
  std::abort();
}

void* allocate(std::size_t size) {
  for (;;) {
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    if (abort_on_failure) allocation_failed(size);
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    // A handler that returns leads to another attempt; it must free memory, change the handler,
    // throw or end the process, or the loop never finishes.
    handler();
  }
}

// Inside an abort scope a failure still aborts here instead of giving null.
void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

#endif

}  // namespace

// The flag is not a counter: the end of any scope clears it, so scopes on one thread must not
// nest.
AbortOnAllocationFailure::AbortOnAllocationFailure() { abort_on_failure = true; }
AbortOnAllocationFailure::~AbortOnAllocationFailure() { abort_on_failure = false; }

}  // namespace halvoran::config

#if HALVORAN_OWN_ALLOCATION_FUNCTIONS
// The replaceable allocation functions (all but the aligned ones, which keep the library's own
// pair); memory comes from malloc and goes back to free.
void* operator new(std::size_t size) { return halvoran::config::allocate(size); }
void* operator new[](std::size_t size) { return halvoran::config::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return halvoran::config::allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return halvoran::config::allocate_or_null(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
// The nothrow forms of delete are called when a constructor throws after a nothrow new.
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#endif
