/*
 * Uses the count it returns as its own position in the data, so a failure still tells how far the
 * write got.
 */
#include "platform/util/fd_write.h"

#include <cerrno>
#include <unistd.h>

namespace platform::util {

WriteOutcome write_all(int fd, std::string_view bytes) {
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + outcome.written, bytes.size() - outcome.written);
    if (n < 0) {
      // Nothing was written by an interrupted call, so the same range is tried again.
      if (errno == EINTR) continue;
      outcome.error = errno;
      return outcome;
    }
    outcome.written += static_cast<std::size_t>(n);
  }
  return outcome;
}

}  // namespace platform::util
