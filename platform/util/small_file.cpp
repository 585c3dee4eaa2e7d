#include "platform/util/small_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

namespace platform::util {
namespace {

std::unexpected<std::string> os_error(int code) {
  return std::unexpected(std::system_category().message(code));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<std::string, std::string> read_small_file(const std::filesystem::path& path,
                                                        size_t limit) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    return std::unexpected(fmt::format("longer than {} bytes", limit));
  }
  // The size is checked again while reading: a file that grows meanwhile is still refused.
  std::string text;
  text.reserve(static_cast<size_t>(st.st_size));
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > limit) return std::unexpected(fmt::format("longer than {} bytes", limit));
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace platform::util
