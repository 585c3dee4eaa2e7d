/*
 * Serves clients on one background thread that the constructor starts and the destructor stops.
 * serve() accepts a client, handle() reads its request head, records the first line and connects
 * to the wanted port, and pump() copies bytes both ways until one side closes. serve() and pump()
 * also poll the listener's wake descriptor, which ends them. The recorded lines are shared with
 * the calling thread under mutex_.
 */
#include "support/connect_proxy.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvoran::test {
namespace {

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int connect_loopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

ConnectProxy::ConnectProxy() { thread_ = std::thread([this] { serve(); }); }

ConnectProxy::~ConnectProxy() {
  // This must come before the join, because the thread polls without a timeout.
  listener_.wake();
  thread_.join();
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

std::vector<std::string> ConnectProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ConnectProxy::serve() {
  while (true) {
    pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {listener_.wake_fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    handle(client);
    ::close(client);
  }
}

void ConnectProxy::handle(int client) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<size_t>(n));
  }
  const std::string line = head.substr(0, head.find("\r\n"));
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(line);
  }
  // For "CONNECT localhost:8443 HTTP/1.1" the search goes back from the last space to the colon,
  // and atoi reads 8443. The host is ignored.
  const size_t colon = line.rfind(':', line.rfind(' '));
  const int port = line.starts_with("CONNECT ") && colon != std::string::npos ? std::atoi(line.c_str() + colon + 1) : 0;
  const int server = port > 0 && port < 65536 ? connect_loopback(static_cast<uint16_t>(port)) : -1;
  if (server < 0) {
    send_all(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")) pump(client, server);
  ::close(server);
}

void ConnectProxy::pump(int client, int server) {
  char buf[65536];
  while (true) {
    pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {listener_.wake_fd(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents) return;
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      // The other side of i is 1 - i. A hangup also sets revents, and recv then ends the tunnel.
      if (n <= 0 || !send_all(fds[1 - i].fd, std::string_view(buf, static_cast<size_t>(n)))) return;
    }
  }
}

}  // namespace halvoran::test
