#include "platform/log/stdout_target.h"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

#include "platform/util/fd_write.h"

namespace platform::log {

namespace {

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the process. The
// signal is held back for the calling thread during the write, so the write fails with EPIPE
// instead, and a SIGPIPE raised by it is taken away before the thread's mask is restored.
util::WriteOutcome write_without_sigpipe(int fd, std::string_view bytes) {
  sigset_t pipe_only, old_mask, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  const util::WriteOutcome outcome = util::write_all(fd, bytes);

  if (outcome.error == EPIPE && !was_pending) {
    const timespec no_wait{};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return outcome;
}

}  // namespace

StdoutTarget::StdoutTarget() : present_(::fcntl(STDOUT_FILENO, F_GETFD) != -1) {}

std::expected<void, std::string> StdoutTarget::write_line(std::string_view line) {
  if (!present_) return {};
  std::lock_guard lock(mutex_);
  const util::WriteOutcome outcome = write_without_sigpipe(STDOUT_FILENO, line);
  if (outcome.error != 0) return std::unexpected(std::generic_category().message(outcome.error));
  return {};
}

}  // namespace platform::log
