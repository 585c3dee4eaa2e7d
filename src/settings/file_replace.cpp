#include "src/settings/file_replace.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/util/fd_write.h"
#include "platform/util/small_file.h"

namespace halvoran {
namespace {

// As many links in a row as the system itself follows.
constexpr int kMaxLinks = 40;

std::unexpected<std::string> os_error(int code) {
  return std::unexpected(std::system_category().message(code));
}

std::expected<void, std::string> write_and_sync(int fd, std::string_view content) {
  const auto outcome = platform::util::write_all(fd, content);
  if (outcome.error != 0) return os_error(outcome.error);
  if (::fsync(fd) != 0) return os_error(errno);
  return {};
}

// The file `path` names once links are followed, whether it exists or not.
std::expected<std::filesystem::path, std::string> link_target(const std::filesystem::path& path) {
  std::filesystem::path file = path;
  for (int links = 0;; ++links) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec)) || ec) return file;
    if (links == kMaxLinks) return os_error(ELOOP);
    const std::filesystem::path next = std::filesystem::read_symlink(file, ec);
    if (ec) return std::unexpected(ec.message());
    file = next.is_absolute() ? next : file.parent_path() / next;
  }
}

std::filesystem::path temporary_of(const std::filesystem::path& file) {
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  return temporary;
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::string_view content) {
  const auto file = link_target(target);
  if (!file) return std::unexpected(file.error());

  // The rename below would replace a read-only file; such a file must stay as it is.
  struct stat existing {};
  const bool exists = ::stat(file->c_str(), &existing) == 0;
  if (exists) {
    if (::access(file->c_str(), W_OK) != 0) return os_error(errno);
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return os_error(EACCES);
  }

  // A fresh temporary file of our own: whatever an earlier run left at its name goes first.
  const std::filesystem::path temporary = temporary_of(*file);
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return platform::util::write_small_file(*file, content);  // the plain write
  auto written = write_and_sync(fd, content);
  // Keep the permissions the user gave the file.
  if (written && exists && ::fchmod(fd, existing.st_mode & 07777) != 0) written = os_error(errno);
  if (::close(fd) != 0 && written) written = os_error(errno);
  if (written && ::rename(temporary.c_str(), file->c_str()) != 0) written = os_error(errno);
  if (!written) ::unlink(temporary.c_str());
  return written;
}

void remove_stale_temporary(const std::filesystem::path& target) {
  if (const auto file = link_target(target)) ::unlink(temporary_of(*file).c_str());
}

}  // namespace halvoran
