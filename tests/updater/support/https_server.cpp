/*
 * Runs one background thread that accepts TLS connections in turn, parses a request head, records
 * it and sends what the handler returns, including deliberately broken or endless answers. The
 * constructor loads the certificate and key before it starts the thread in serve(), which passes a
 * connection to answer() once the handshake succeeds. The recorded requests are shared with the
 * test's thread under mutex_. The destructor wakes the listener, which ends both the accept loop
 * and the waits inside an answer, and then joins the thread.
 */
#include "support/https_server.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvoran::test {

struct HttpsServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

namespace {

bool write_all(SSL* ssl, std::string_view data) {
  while (!data.empty()) {
    // SSL_write takes its length as an int, so long data goes out in chunks of at most 1 MiB.
    const int chunk = static_cast<int>(std::min<size_t>(data.size(), 1 << 20));
    const int n = SSL_write(ssl, data.data(), chunk);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<Request> read_request(SSL* ssl) {
  std::string raw;
  char buf[4096];
  // Reads up to the blank line that ends the head; a request body is neither awaited nor parsed.
  while (raw.find("\r\n\r\n") == std::string::npos) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    raw.append(buf, static_cast<size_t>(n));
  }
  Request req;
  const size_t line_end = raw.find("\r\n");
  const std::string line = raw.substr(0, line_end);
  // The target lies between the first and last space: in "GET /a?b HTTP/1.1" these are at 3 and 8,
  // which gives the 4 characters "/a?b".
  const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 <= sp1) return std::nullopt;
  req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t pos = line_end + 2;
  while (true) {
    const size_t end = raw.find("\r\n", pos);
    // An empty line, where the next line break is found right at pos, ends the headers.
    if (end == pos || end == std::string::npos) break;
    const std::string header = raw.substr(pos, end - pos);
    const size_t colon = header.find(':');
    if (colon != std::string::npos) {
      std::string name = header.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = header.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      // A repeated header replaces the earlier value.
      req.headers[name] = value;
    }
    pos = end + 2;
  }
  return req;
}

}  // namespace

HttpsServer::HttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key, Handler handler)
    : tls_(std::make_unique<Tls>()), handler_(std::move(handler)) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test process
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  if (!tls_->ctx || SSL_CTX_use_certificate_chain_file(tls_->ctx, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_->ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("cannot load the test certificate");
  }
  // Started last, since serve() uses the context at once and a throw above must leave no running
  // thread behind.
  thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  listener_.wake();
  thread_.join();
}

std::string HttpsServer::base_url() const { return "https://localhost:" + std::to_string(listener_.port()); }

std::vector<Request> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::serve() {
  while (true) {
    pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {listener_.wake_fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The wake byte is never read here, so the pipe stays readable: a wake-up that first
    // interrupts wait() is seen again by this loop.
    if (fds[1].revents) return;
    const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    SSL* ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) answer(ssl);
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
    // OpenSSL keeps its error queue per thread, so errors of this connection would otherwise still
    // be there during the next one.
    ERR_clear_error();
  }
}

bool HttpsServer::wait(int fd, std::chrono::milliseconds pause) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {listener_.wake_fd(), POLLIN, 0}};
  ::poll(fds, 2, pause.count() < 0 ? -1 : static_cast<int>(pause.count()));
  // True after the pause has passed, but also when the client sends something or hangs up; after a
  // hang-up it is a later write that fails.
  return fds[1].revents == 0;
}

void HttpsServer::answer(void* handle) {
  SSL* ssl = static_cast<SSL*>(handle);
  auto request = read_request(ssl);
  if (!request) return;
  {
    // Recorded before the handler runs, and the lock is released first, so a handler may call
    // requests() without a deadlock.
    std::lock_guard lock(mutex_);
    requests_.push_back(*request);
  }
  const Response r = handler_(*request);
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " Test\r\nConnection: close\r\n";
  const bool endless = r.stream && !r.stream->count;
  // A body of 10 bytes with a piece of 4 sent 3 times gives 22; an endless stream has no size, so
  // no length is sent for it by default.
  const uint64_t size = r.body.size() + (r.stream && r.stream->count ? r.stream->piece.size() * *r.stream->count : 0);
  switch (r.length) {
    case Response::Length::body_size:
      if (!endless) head += "Content-Length: " + std::to_string(size) + "\r\n";
      break;
    case Response::Length::custom: head += "Content-Length: " + r.custom_length + "\r\n"; break;
    case Response::Length::none: break;
  }
  for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
  head += "\r\n";
  if (!write_all(ssl, head)) return;
  const int fd = SSL_get_fd(ssl);
  if (r.stall_after_head) {
    write_all(ssl, std::string_view(r.body).substr(0, r.body.size() / 2));
    wait(fd, std::chrono::milliseconds(-1));  // silent until the client gives up or the server stops
    return;
  }
  if (!write_all(ssl, r.body)) return;
  if (r.stream) {
    // `endless` is tested first because count is unset in that case and must not be read.
    for (uint64_t sent = 0; endless || sent < *r.stream->count; ++sent) {
      if (r.stream->pause.count() > 0 && !wait(fd, r.stream->pause)) return;
      if (!write_all(ssl, r.stream->piece)) return;
    }
  }
  if (r.hold_open) wait(fd, std::chrono::milliseconds(-1));
}

}  // namespace halvoran::test
