// Helpers of the logging tests: a fresh temporary folder per test, a descriptor (standard
// output or standard error) redirected to a file for the length of a scope, whole-file reads
// and a settable clock for the logger.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace log_test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvoran-log-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Points descriptor `fd` at `file` (or at another descriptor) until `restore` or the end of
// the scope.
class Redirect {
 public:
  Redirect(int fd, const std::filesystem::path& file) : fd_(fd), file_(file) {
    std::fflush(nullptr);
    saved_ = ::dup(fd);
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(target, fd);
    ::close(target);
  }
  Redirect(int fd, int other) : fd_(fd) {
    std::fflush(nullptr);
    saved_ = ::dup(fd);
    ::dup2(other, fd);
  }
  ~Redirect() { restore(); }
  // Gives the descriptor back and returns what reached the file.
  std::string restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, fd_);
      ::close(saved_);
      saved_ = -1;
    }
    return file_.empty() ? std::string() : read_file(file_);
  }

 private:
  int fd_;
  int saved_ = -1;
  std::filesystem::path file_;
};

// Lowers the process's file-size limit so that writes to regular files past `bytes` fail
// (EFBIG) until the end of the scope; the signal such a write raises is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    const rlimit lowered{bytes, old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() { lift(); }
  void lift() {
    if (lifted_) return;
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
    lifted_ = true;
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
  bool lifted_ = false;
};

// The logger's clock in tests: whatever `now` holds.
inline std::chrono::system_clock::time_point now;
inline std::chrono::system_clock::time_point test_clock() { return now; }

}  // namespace log_test
