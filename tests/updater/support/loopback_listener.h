// A listening TCP socket on 127.0.0.1 (any free port) with a wake-up pipe, for the test servers:
// their serving threads poll `fd()` and `wake_fd()`, and `wake()` tells them to stop.
#pragma once

#include <cstdint>

namespace halvoran::test {

class LoopbackListener {
 public:
  LoopbackListener();  // throws std::runtime_error when it cannot listen
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd() const { return fd_; }
  int wake_fd() const { return wake_[0]; }
  uint16_t port() const { return port_; }
  void wake();

 private:
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
};

}  // namespace halvoran::test
