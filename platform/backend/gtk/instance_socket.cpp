#include "platform/backend/gtk/instance_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include <glib-unix.h>
#include <glib.h>

#include <fmt/format.h>

#include "platform/core/fatal.h"
#include "platform/core/local_content.h"

namespace platform::gtk {
namespace {

void put_u32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += char((value >> (8 * i)) & 0xff);
}

uint32_t get_u32(std::string_view in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(in[i])) << (8 * i);
  return value;
}

std::string errno_text(std::string_view what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

bool peer_is_same_user(int fd) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return cred.uid == getuid();
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.data(), text.size());
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(size_t(n));
  }
  return true;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A later launch: connect, check the peer, send, wait for the acknowledgement.
InstanceRole hand_over(const std::filesystem::path& socket_path, const LaunchMessage& own) {
  sockaddr_un address;
  if (!fill_address(socket_path, address)) return InstanceRole::Unreachable;
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return InstanceRole::Unreachable;
  int rc;
  do {
    rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 || !peer_is_same_user(fd.get())) return InstanceRole::Unreachable;
  if (!write_all(fd.get(), encode_launch_message(own))) return InstanceRole::Unreachable;
  char ack = 0;
  ssize_t n;
  do {
    n = recv(fd.get(), &ack, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? InstanceRole::HandedOver : InstanceRole::Unreachable;
}

}  // namespace

std::string encode_launch_message(const LaunchMessage& message) {
  std::string body;
  put_u32(body, uint32_t(message.args.size() + 1));
  put_u32(body, uint32_t(message.cwd.size()));
  body += message.cwd;
  for (const std::string& arg : message.args) {
    put_u32(body, uint32_t(arg.size()));
    body += arg;
  }
  std::string out;
  put_u32(out, uint32_t(body.size()));
  return out + body;
}

std::expected<LaunchMessage, std::string> decode_launch_body(std::string_view body) {
  if (body.size() < 4) return std::unexpected("truncated launch message");
  uint32_t count = get_u32(body);
  body.remove_prefix(4);
  if (count == 0) return std::unexpected("launch message without working directory");
  LaunchMessage message;
  for (uint32_t i = 0; i < count; ++i) {
    if (body.size() < 4) return std::unexpected("truncated launch message");
    uint32_t length = get_u32(body);
    body.remove_prefix(4);
    if (body.size() < length) return std::unexpected("truncated launch message");
    std::string entry(body.substr(0, length));
    body.remove_prefix(length);
    if (i == 0) message.cwd = std::move(entry);
    else message.args.push_back(std::move(entry));
  }
  if (!body.empty()) return std::unexpected("trailing bytes after launch message");
  return message;
}

std::string file_name_key(std::string_view key) {
  std::string out;
  for (char c : key) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '_' || c == '-';
    out += safe ? c : '_';
  }
  return out.empty() ? std::string("_") : out;
}

std::expected<std::filesystem::path, std::string> instance_folder(Paths& paths) {
  if (auto runtime = paths.runtime_dir()) return *runtime;
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(fmt::format("no temp folder: {}", ec.message()));
  std::filesystem::path folder = temp / fmt::format("{}-{}", kPlatformName, getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(folder.string()));
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return std::unexpected(errno_text(folder.string()));
  // The folder is shared ground: only a real folder of ours that nobody else may enter will do.
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    return std::unexpected(fmt::format("{}: not a private folder of this user", folder.string()));
  }
  return folder;
}

// The running instance's side: a listening socket and the launches being read, all on the
// default main context.
struct SocketInstanceChannel::Listener {
  struct Connection {
    Fd fd;
    guint source = 0;
    std::string buffer;
  };

  Fd lock;
  Fd socket;
  std::filesystem::path socket_path;
  guint source = 0;
  std::function<void(LaunchMessage)> on_later_launch;
  std::map<int, std::unique_ptr<Connection>> connections;

  ~Listener() {
    for (auto& [fd, connection] : connections) g_source_remove(connection->source);
    if (source) g_source_remove(source);
    socket.reset();
    // The socket goes before the lock, so that a new holder's socket is never removed.
    if (!socket_path.empty()) unlink(socket_path.c_str());
  }

  static gboolean on_accept(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Listener*>(data);
    int fd = accept4(self->socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return G_SOURCE_CONTINUE;
    if (!peer_is_same_user(fd)) {
      close(fd);
      return G_SOURCE_CONTINUE;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd.reset(fd);
    connection->source = g_unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, self);
    self->connections[fd] = std::move(connection);
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<Listener*>(data);
    auto it = self->connections.find(fd);
    if (it == self->connections.end()) return G_SOURCE_REMOVE;
    Connection& connection = *it->second;
    char chunk[4096];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (n <= 0) return self->drop(it);
    connection.buffer.append(chunk, size_t(n));
    if (connection.buffer.size() < 4) return G_SOURCE_CONTINUE;
    uint32_t length = get_u32(connection.buffer);
    if (length > kMaxLaunchMessage || connection.buffer.size() > size_t(length) + 4) return self->drop(it);
    if (connection.buffer.size() < size_t(length) + 4) return G_SOURCE_CONTINUE;

    auto message = decode_launch_body(std::string_view(connection.buffer).substr(4));
    if (!message) return self->drop(it);
    // The later launch waits until the handler has returned.
    call_guarded_on_ui([&] { self->on_later_launch(std::move(*message)); });
    auto still = self->connections.find(fd);
    if (still != self->connections.end()) {
      int flags = fcntl(fd, F_GETFL);
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      write_all(fd, std::string_view("\1", 1));
      return self->drop(still);
    }
    return G_SOURCE_REMOVE;
  }

  gboolean drop(std::map<int, std::unique_ptr<Connection>>::iterator it) {
    connections.erase(it);  // the fd closes; returning REMOVE ends its source
    return G_SOURCE_REMOVE;
  }
};

SocketInstanceChannel::SocketInstanceChannel(Paths& paths) : paths_(paths) {}

SocketInstanceChannel::~SocketInstanceChannel() { release(); }

std::expected<InstanceRole, std::string> SocketInstanceChannel::acquire(
    std::string_view key, const LaunchMessage& own,
    std::function<void(LaunchMessage)> on_later_launch) {
  if (listener_) return std::unexpected("the instance guard is already held");
  auto folder = instance_folder(paths_);
  if (!folder) return std::unexpected(folder.error());
  bool in_runtime = paths_.runtime_dir().has_value();
  std::string base = in_runtime ? fmt::format("{}-{}", kPlatformName, file_name_key(key)) : file_name_key(key);
  std::filesystem::path lock_path = *folder / (base + ".lock");
  std::filesystem::path socket_path = *folder / (base + ".sock");

  Fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return std::unexpected(errno_text(lock_path.string()));
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(errno_text(lock_path.string()));
    return hand_over(socket_path, own);
  }

  // We hold the guard: whatever socket file is left belongs to a holder that is gone.
  sockaddr_un address;
  if (!fill_address(socket_path, address)) {
    return std::unexpected(fmt::format("{}: path too long for a socket", socket_path.string()));
  }
  unlink(socket_path.c_str());
  Fd socket_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket_fd.get() < 0) return std::unexpected(errno_text("socket"));
  // The folder is private to this user, so the socket's own mode needs no care.
  if (bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::unexpected(errno_text(socket_path.string()));
  if (listen(socket_fd.get(), 16) != 0) return std::unexpected(errno_text(socket_path.string()));

  auto listener = std::make_unique<Listener>();
  listener->lock = std::move(lock);
  listener->socket = std::move(socket_fd);
  listener->socket_path = socket_path;
  listener->on_later_launch = std::move(on_later_launch);
  listener->source = g_unix_fd_add(listener->socket.get(), G_IO_IN, Listener::on_accept, listener.get());
  listener_ = std::move(listener);
  return InstanceRole::Primary;
}

void SocketInstanceChannel::release() { listener_.reset(); }

}  // namespace platform::gtk
