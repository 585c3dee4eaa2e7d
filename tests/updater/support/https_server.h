// A small HTTPS server for the updater's tests and benchmarks, on 127.0.0.1 only, built on
// OpenSSL: one connection at a time, one request per connection. A handler answers each
// request; every request is recorded (path with query, headers).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.h"

namespace halvoran::test {

struct Request {
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
};

// More body after `body`: `piece` sent `count` times (without end when unset), with `pause`
// before each piece; it stops when the client hangs up or the server stops.
struct BodyStream {
  std::string piece;
  std::optional<uint64_t> count;
  std::chrono::milliseconds pause{0};
};

struct Response {
  Response(int status_code = 200, std::string body_text = "") : status(status_code), body(std::move(body_text)) {}

  int status;
  std::string body;
  // The Content-Length header: the size of the body (with a counted stream) by default; a
  // text of its own; or none (the body then ends when the connection closes).
  enum class Length { body_size, custom, none } length = Length::body_size;
  std::string custom_length;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<BodyStream> stream;
  bool stall_after_head = false;  // send the head and half the body, then go silent
  bool hold_open = false;         // after the body, keep the connection until the client leaves
};

class HttpsServer {
 public:
  using Handler = std::function<Response(const Request&)>;
  HttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key, Handler handler);
  ~HttpsServer();

  uint16_t port() const { return listener_.port(); }
  std::string base_url() const;  // "https://localhost:<port>"
  std::vector<Request> requests() const;

 private:
  struct Tls;
  void serve();
  void answer(void* ssl);
  bool wait(int fd, std::chrono::milliseconds pause);  // false: the server stops

  std::unique_ptr<Tls> tls_;
  Handler handler_;
  LoopbackListener listener_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace halvoran::test
