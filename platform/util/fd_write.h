// Writing a whole byte range to a file descriptor, going on after partial writes and trying
// again when the system reports the write as interrupted.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::util {

struct WriteOutcome {
  std::size_t written = 0;  // bytes handed to the system, also when the write failed part-way
  int error = 0;            // errno of the failure, 0 when every byte was written
};

WriteOutcome write_all(int fd, std::string_view bytes);

}  // namespace platform::util
