// Allocation failures of the configuration build. The program's global allocation functions
// behave as the standard ones (new handler, then std::bad_alloc), except on a thread inside an
// AbortOnAllocationFailure scope: there a failed allocation writes
// "memory allocation of <size> bytes failed" and a line feed to standard error and aborts at
// once, with no unwinding and no clean-up. (AddressSanitizer builds keep the sanitizer's own
// allocation functions and its own report.)
#pragma once

namespace halvoran::config {

class AbortOnAllocationFailure {
 public:
  AbortOnAllocationFailure();
  ~AbortOnAllocationFailure();
  AbortOnAllocationFailure(const AbortOnAllocationFailure&) = delete;
  AbortOnAllocationFailure& operator=(const AbortOnAllocationFailure&) = delete;
};

}  // namespace halvoran::config
