#include "src/settings/file_replace.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/util/fd_write.h"

namespace halvoran {
namespace {

// As many links in a row as the system itself follows.
constexpr int kMaxLinks = 40;

// Temporary files are `<stem>.tmp-` and six of these characters.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::string_view kUniqueCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kUniqueLength = 6;
// Names tried before giving up: only files and folders left at random names could fill them.
constexpr int kNameAttempts = 100;

// The most that one write puts into a file whole, interrupted or not: one page, from offset 0.
constexpr size_t kOnePage = 4096;

std::unexpected<std::string> os_error(int code) {
  return std::unexpected(std::system_category().message(code));
}

bool is_temporary_name(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem)) return false;
  name.remove_prefix(stem.size());
  if (!name.starts_with(kTemporaryMark)) return false;
  name.remove_prefix(kTemporaryMark.size());
  return name.size() == kUniqueLength &&
         std::ranges::all_of(name, [](char c) { return kUniqueCharacters.find(c) != std::string_view::npos; });
}

struct Temporary {
  std::filesystem::path path;
  int fd;
};

// A new file of a name no one has used; the error is the errno of the folder's refusal.
std::expected<Temporary, int> create_temporary(const std::filesystem::path& folder, std::string_view stem) {
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name(stem);
    name += kTemporaryMark;
    for (size_t i = 0; i < kUniqueLength; ++i) name += kUniqueCharacters[random() % kUniqueCharacters.size()];
    std::filesystem::path path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return Temporary{std::move(path), fd};
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

std::expected<void, std::string> write_and_sync(int fd, std::string_view content) {
  const auto outcome = platform::util::write_all(fd, content);
  if (outcome.error != 0) return os_error(outcome.error);
  if (::fsync(fd) != 0) return os_error(errno);
  return {};
}

// Renames the written temporary file over `file`, moving the old version aside first when asked
// (and back again when the last step fails).
std::expected<void, std::string> move_into_place(const std::filesystem::path& temporary,
                                                 const std::filesystem::path& file,
                                                 const std::filesystem::path* keep_old_as) {
  if (keep_old_as && ::rename(file.c_str(), keep_old_as->c_str()) != 0) return os_error(errno);
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    if (keep_old_as) ::rename(keep_old_as->c_str(), file.c_str());
    return os_error(error);
  }
  return {};
}

std::expected<std::string, int> read_back(int fd, size_t size) {
  std::string text(size, '\0');
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, text.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

bool put_back(int fd, std::string_view old) {
  return ::pwrite(fd, old.data(), old.size(), 0) == static_cast<ssize_t>(old.size()) &&
         ::ftruncate(fd, static_cast<off_t>(old.size())) == 0;
}

// One write of the new text, padded with spaces to the old length, then the padding cut off.
std::expected<void, std::string> overwrite(int fd, std::string_view content, int folder_error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (static_cast<size_t>(st.st_size) > kOnePage || content.size() > kOnePage) return os_error(folder_error);
  const auto old = read_back(fd, static_cast<size_t>(st.st_size));
  if (!old) return os_error(old.error());
  std::string padded(content);
  if (padded.size() < old->size()) padded.resize(old->size(), ' ');
  if (const auto outcome = platform::util::write_all(fd, padded); outcome.error != 0) {
    // Only a file size limit cuts a one-page write short; the old text goes back.
    if (outcome.written > 0) put_back(fd, *old);
    return os_error(outcome.error);
  }
  if (::fsync(fd) != 0) return os_error(errno);
  // The padded text already holds the new content; a failure to cut the spaces changes nothing.
  if (padded.size() > content.size() && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0) ::fsync(fd);
  return {};
}

std::expected<void, std::string> write_in_place(const std::filesystem::path& file, std::string_view content,
                                                int folder_error) {
  const int fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return os_error(errno == ENOENT ? folder_error : errno);
  auto written = overwrite(fd, content, folder_error);
  if (::close(fd) != 0 && written) written = os_error(errno);
  return written;
}

}  // namespace

std::expected<std::filesystem::path, std::string> followed_path(const std::filesystem::path& path) {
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

std::expected<void, std::string> replace_file(const std::filesystem::path& file, std::string_view content,
                                              std::string_view temporary_stem,
                                              const std::filesystem::path* keep_old_as) {
  // The rename below would replace a read-only file; such a file must stay as it is.
  struct stat existing {};
  const bool exists = ::stat(file.c_str(), &existing) == 0;
  if (exists) {
    if (::access(file.c_str(), W_OK) != 0) return os_error(errno);
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return os_error(EACCES);
  }

  auto temporary = create_temporary(file.parent_path(), temporary_stem);
  if (!temporary) {
    const int refused = temporary.error();
    const bool folder_takes_no_files = refused == EACCES || refused == EPERM || refused == EROFS;
    if (!folder_takes_no_files || keep_old_as) return os_error(refused);
    return write_in_place(file, content, refused);
  }
  auto written = write_and_sync(temporary->fd, content);
  // Keep the permissions the user gave the file; an old version kept aside takes them along and
  // the new file is made as new (a file the owner may not read would be unreadable again).
  if (written && exists && !keep_old_as && ::fchmod(temporary->fd, existing.st_mode & 07777) != 0) written = os_error(errno);
  if (::close(temporary->fd) != 0 && written) written = os_error(errno);
  if (written) written = move_into_place(temporary->path, file, keep_old_as);
  if (!written) ::unlink(temporary->path.c_str());
  return written;
}

void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view temporary_stem) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (!is_temporary_name(path.filename().native(), temporary_stem)) continue;
    struct stat st {};
    // unlink never removes a folder, and removes a link itself, not what it names.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
}

}  // namespace halvoran
