/*
 * Reads or replaces a whole file through one descriptor: open without blocking, confirm that it is
 * a regular file, transfer the bytes, close. The helpers work on the open descriptor and leave
 * closing to the two public functions, which close it on failure too.
 */
#include "platform/util/small_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/util/fd_write.h"

namespace platform::util {
namespace {

std::unexpected<std::string> os_error(int code) {
  return std::unexpected(std::system_category().message(code));
}

// Asks about the open descriptor, not the path, so the file checked is the file used even if the
// path is replaced meanwhile.
std::expected<void, std::string> check_regular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  return {};
}

// The size is checked while reading: a file that grows meanwhile is still refused.
std::expected<std::string, std::string> read_all(int fd, size_t limit) {
  if (auto regular = check_regular(fd); !regular) return std::unexpected(regular.error());
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) return text;
    // Tested before appending, so `text` never exceeds the limit; a file of exactly `limit` bytes
    // is accepted.
    if (text.size() + static_cast<size_t>(n) > limit) return std::unexpected(fmt::format("longer than {} bytes", limit));
    text.append(buffer, static_cast<size_t>(n));
  }
}

std::expected<void, std::string> replace_contents(int fd, std::string_view content) {
  if (auto regular = check_regular(fd); !regular) return regular;
  if (::ftruncate(fd, 0) != 0) return os_error(errno);
  if (const WriteOutcome outcome = write_all(fd, content); outcome.error != 0) return os_error(outcome.error);
  if (::fsync(fd) != 0) return os_error(errno);
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_small_file(const std::filesystem::path& path,
                                                        size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return os_error(errno);
  auto text = read_all(fd, limit);
  ::close(fd);
  return text;
}

std::expected<void, std::string> write_small_file(const std::filesystem::path& path, std::string_view content) {
  // O_TRUNC is left out so that nothing is cut before the regular-file check in replace_contents.
  // With O_NONBLOCK, opening a FIFO that has no reader fails at once.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return os_error(errno);
  auto written = replace_contents(fd, content);
  // A close error is reported only when nothing failed earlier, so the first cause is kept.
  if (::close(fd) != 0 && written) written = os_error(errno);
  return written;
}

}  // namespace platform::util
