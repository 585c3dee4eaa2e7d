#include "platform/log/file_target.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/util/fd_write.h"

namespace platform::log {

namespace {

// Other programs may open, read and delete the file while it is open here: Linux places no
// sharing restrictions on an open file.
int open_for_append(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

}  // namespace

FileTarget::FileTarget(std::filesystem::path path, std::uint64_t max_size)
    : path_(std::move(path)), max_size_(max_size), name_("the log file " + path_.string()) {}

FileTarget::~FileTarget() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::unique_ptr<FileTarget>, std::string> FileTarget::open(
    std::filesystem::path path, std::uint64_t max_size) {
  std::unique_ptr<FileTarget> target(new FileTarget(std::move(path), max_size));
  if (auto opened = target->open_file(); !opened) return std::unexpected(opened.error());
  if (target->size_ >= max_size) {
    if (auto rotated = target->rotate(); !rotated) return std::unexpected(rotated.error());
  }
  return target;
}

std::string FileTarget::failure(std::string_view what, int error) const {
  return fmt::format("{} {}: {}", what, path_.string(), std::generic_category().message(error));
}

std::expected<void, std::string> FileTarget::open_file() {
  const int fd = open_for_append(path_);
  if (fd < 0) return std::unexpected(failure("cannot open the log file", errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(failure("cannot read the size of the log file", error));
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  return {};
}

std::expected<void, std::string> FileTarget::rotate() {
  ::close(fd_);
  fd_ = -1;
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(failure("cannot delete the full log file", errno));
  }
  const int fd = open_for_append(path_);
  if (fd < 0) return std::unexpected(failure("cannot begin a new log file", errno));
  fd_ = fd;
  size_ = 0;
  return {};
}

std::expected<void, std::string> FileTarget::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  keep_pending(line);
  if (fd_ < 0) {
    if (auto opened = open_file(); !opened) return opened;
  }
  // Strictly greater: a file may reach exactly the limit; an empty file takes any line whole.
  if (size_ > 0 && size_ + pending_.size() > max_size_) {
    if (auto rotated = rotate(); !rotated) return rotated;
  }
  const util::WriteOutcome outcome = util::write_all(fd_, pending_);
  // Bytes the system took before a failure are counted and not written again.
  size_ += outcome.written;
  drop_written(outcome.written);
  if (outcome.error != 0) return std::unexpected(failure("cannot write to the log file", outcome.error));
  return {};
}

// While the file cannot be written, at most `max_size_` bytes of lines wait for it: beyond
// that the oldest whole lines are dropped, though the newest line always stays, whole. (After
// a write that failed part-way, the rest of that line counts as the oldest line.)
void FileTarget::keep_pending(std::string_view line) {
  pending_ += line;
  pending_lines_.push_back(line.size());
  std::size_t drop = 0;
  while (pending_lines_.size() > 1 && pending_.size() - drop > max_size_) {
    drop += pending_lines_.front();
    pending_lines_.pop_front();
  }
  pending_.erase(0, drop);
}

void FileTarget::drop_written(std::size_t count) {
  if (count == pending_.size()) {
    pending_.clear();
    pending_lines_.clear();
    return;
  }
  pending_.erase(0, count);
  while (count > 0) {
    if (pending_lines_.front() <= count) {
      count -= pending_lines_.front();
      pending_lines_.pop_front();
    } else {
      pending_lines_.front() -= count;
      count = 0;
    }
  }
}

}  // namespace platform::log
