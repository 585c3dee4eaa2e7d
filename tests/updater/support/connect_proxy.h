// A small HTTP proxy for the updater's tests, on 127.0.0.1 only, one connection at a time: it
// tunnels a CONNECT request to that port of 127.0.0.1 and answers any other request with its
// own 404. It records every request line it gets.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.h"

namespace halvoran::test {

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>"
  std::vector<std::string> requests() const;

 private:
  void serve();
  void handle(int client);
  void pump(int client, int server);

  LoopbackListener listener_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace halvoran::test
