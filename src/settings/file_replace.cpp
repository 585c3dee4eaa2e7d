#include "src/settings/file_replace.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace halvoran {
namespace {

std::unexpected<std::string> os_error(int code) {
  return std::unexpected(std::system_category().message(code));
}

std::expected<void, std::string> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0) return os_error(errno);
  return {};
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::string_view content) {
  // The rename below would replace a read-only file; such a file must stay as it is.
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists) {
    if (::access(target.c_str(), W_OK) != 0) return os_error(errno);
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return os_error(EACCES);
  }

  std::filesystem::path temporary = target;
  temporary += ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno);
  auto written = write_all(fd, content);
  // Keep the permissions the user gave the file.
  if (written && exists && ::fchmod(fd, existing.st_mode & 07777) != 0) written = os_error(errno);
  if (::close(fd) != 0 && written) written = os_error(errno);
  if (written && ::rename(temporary.c_str(), target.c_str()) != 0) written = os_error(errno);
  if (!written) ::unlink(temporary.c_str());
  return written;
}

}  // namespace halvoran
