#include "platform/backend/gtk/instance_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include <glib-unix.h>
#include <glib.h>

#include <fmt/format.h>

#include "platform/core/fatal.h"
#include "platform/core/local_content.h"

namespace platform::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// The most a connection's bytes are read in one go, so that one launch never holds up the UI.
constexpr size_t kReadChunk = 64 * 1024;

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

// Lets the next blocking connect, send or recv on `fd` wait at most until `deadline`; false
// once the deadline has passed.
bool wait_no_later_than(int fd, Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  timeval limit{};
  limit.tv_sec = time_t(left / 1'000'000);
  limit.tv_usec = suseconds_t(left % 1'000'000);
  return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

std::string_view view(const std::vector<char>& bytes) { return {bytes.data(), bytes.size()}; }

// A call that stopped without failing: interrupted, or its wait ran out (the caller then looks
// at the deadline).
bool interrupted_or_timed_out() { return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK; }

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

// A later launch: connect, check the peer, send, wait for the acknowledgement, all before
// `limit` has passed. No listener at all is Unreachable; a listener that does not take the
// launch in time, or drops it, is Unanswered.
InstanceRole hand_over(const std::filesystem::path& socket_path, const LaunchMessage& own,
                       std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  sockaddr_un address;
  if (!fill_address(socket_path, address)) return InstanceRole::Unreachable;
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return InstanceRole::Unreachable;
  // With the listener's backlog full, connect waits; the send time-out bounds that wait.
  for (;;) {
    if (!wait_no_later_than(fd.get(), deadline)) return InstanceRole::Unanswered;
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    if (!interrupted_or_timed_out()) return InstanceRole::Unreachable;
  }
  if (!peer_is_same_user(fd.get())) return InstanceRole::Unreachable;

  const std::string frame = encode_launch_message(own);
  for (std::string_view rest = frame; !rest.empty();) {
    if (!wait_no_later_than(fd.get(), deadline)) return InstanceRole::Unanswered;
    ssize_t n = send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n > 0) rest.remove_prefix(size_t(n));
    else if (n == 0 || !interrupted_or_timed_out()) return InstanceRole::Unanswered;
  }
  for (;;) {
    if (!wait_no_later_than(fd.get(), deadline)) return InstanceRole::Unanswered;
    char ack = 0;
    ssize_t n = recv(fd.get(), &ack, 1, 0);
    if (n == 1) return InstanceRole::HandedOver;
    if (n == 0 || !interrupted_or_timed_out()) return InstanceRole::Unanswered;
  }
}

}  // namespace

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
    Listener* owner = nullptr;
    uint64_t order = 0;  // arrival
    Fd fd;
    std::vector<char> received;
    guint watch = 0;
    guint deadline = 0;

    ~Connection() {
      if (watch) g_source_remove(watch);
      if (deadline) g_source_remove(deadline);
    }
  };

  InstanceLimits limits;
  Fd lock;
  Fd socket;
  std::filesystem::path socket_path;
  guint accepting = 0;  // the watch on the listening socket; 0 during a pause
  guint pause = 0;
  uint64_t arrivals = 0;
  std::function<void(LaunchMessage)> on_later_launch;
  // The connections being read, by arrival: the first is the oldest.
  std::map<uint64_t, std::unique_ptr<Connection>> connections;

  ~Listener() {
    connections.clear();
    if (accepting) g_source_remove(accepting);
    if (pause) g_source_remove(pause);
    socket.reset();
    // The socket goes before the lock, so that a new holder's socket is never removed.
    if (!socket_path.empty()) unlink(socket_path.c_str());
  }

  void watch_socket() { accepting = g_unix_fd_add(socket.get(), G_IO_IN, on_accept, this); }

  static gboolean on_accept(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Listener*>(data);
    Fd fd(accept4(self->socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (fd.get() < 0) {
      if (interrupted_or_timed_out() || errno == ECONNABORTED) return G_SOURCE_CONTINUE;
      // Out of descriptors or memory: the connection stays queued and the socket readable, so
      // trying again at once would only spin. Look again after a pause.
      self->accepting = 0;
      self->pause = g_timeout_add(guint(self->limits.accept_pause.count()), on_pause_over, self);
      return G_SOURCE_REMOVE;
    }
    if (!peer_is_same_user(fd.get())) return G_SOURCE_CONTINUE;
    // A real later launch sends its frame right after connecting, so the connection that has
    // waited longest is the one to give up.
    while (!self->connections.empty() && self->connections.size() >= self->limits.connections) {
      self->connections.erase(self->connections.begin());
    }
    auto connection = std::make_unique<Connection>();
    connection->owner = self;
    connection->order = self->arrivals++;
    connection->watch = g_unix_fd_add(fd.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                                      connection.get());
    connection->deadline = g_timeout_add(guint(self->limits.frame.count()), on_deadline, connection.get());
    connection->fd = std::move(fd);
    self->connections.emplace(connection->order, std::move(connection));
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_pause_over(gpointer data) {
    auto* self = static_cast<Listener*>(data);
    self->pause = 0;
    self->watch_socket();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_deadline(gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    connection->deadline = 0;  // this source ends with this call
    return connection->owner->drop(*connection);
  }

  size_t held() const {
    size_t bytes = 0;
    for (const auto& [order, connection] : connections) bytes += connection->received.capacity();
    return bytes;
  }

  // Pushes out the oldest other connections until `reader` may hold `more` bytes besides what
  // it holds; false (pushing out nothing) when it could not even alone.
  bool make_room(const Connection& reader, size_t more) {
    if (reader.received.capacity() + more > limits.bytes) return false;
    for (auto it = connections.begin(); held() + more > limits.bytes && it != connections.end();) {
      it = it->second.get() == &reader ? std::next(it) : connections.erase(it);
    }
    return held() + more <= limits.bytes;
  }

  static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    Listener& self = *connection->owner;
    std::vector<char>& received = connection->received;
    // The header first, then the rest of the frame it announces (launch_frame_size has been
    // checked after every read), at most kReadChunk at a time. The buffer grows by doubling up
    // to the frame's size, each step paid for from the budget before it is taken.
    size_t frame_size = launch_frame_size(view(received)).value_or(std::nullopt).value_or(kLaunchHeaderSize);
    size_t before = received.size();
    size_t wanted = std::min(frame_size - before, kReadChunk);
    if (before + wanted > received.capacity()) {
      size_t capacity = std::min(frame_size, std::max(2 * received.capacity(), before + wanted));
      if (!self.make_room(*connection, capacity - received.capacity())) return self.drop(*connection);
      received.reserve(capacity);
    }
    received.resize(before + wanted);
    ssize_t n = recv(fd, received.data() + before, wanted, 0);
    received.resize(before + size_t(std::max<ssize_t>(n, 0)));
    if (n < 0 && interrupted_or_timed_out()) return G_SOURCE_CONTINUE;
    if (n <= 0) return self.drop(*connection);
    auto size = launch_frame_size(view(received));
    if (!size) return self.drop(*connection);
    if (!*size || received.size() < **size) return G_SOURCE_CONTINUE;
    // A launch that gave up waiting has closed its end and told its user so: leave it be.
    char next;
    if (recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return self.drop(*connection);

    auto message = decode_launch_frame(view(received));
    Fd answer(connection->fd.release());
    self.drop(*connection);  // `connection` is gone from here on
    if (!message) return G_SOURCE_REMOVE;  // closing `answer` tells the launch
    // The later launch waits until the handler has returned. The handler is copied, since it
    // may end the app and with it this listener.
    std::function<void(LaunchMessage)> handler = self.on_later_launch;
    call_guarded_on_ui([&] { handler(std::move(*message)); });
    send(answer.get(), "\1", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return G_SOURCE_REMOVE;
  }

  gboolean drop(const Connection& connection) {
    connections.erase(connection.order);  // its fd closes and its sources end
    return G_SOURCE_REMOVE;
  }
};

SocketInstanceChannel::SocketInstanceChannel(Paths& paths, InstanceLimits limits)
    : paths_(paths), limits_(limits) {}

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
    return hand_over(socket_path, own, limits_.hand_over);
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
  listener->limits = limits_;
  listener->lock = std::move(lock);
  listener->socket = std::move(socket_fd);
  listener->socket_path = socket_path;
  listener->on_later_launch = std::move(on_later_launch);
  listener->watch_socket();
  listener_ = std::move(listener);
  return InstanceRole::Primary;
}

void SocketInstanceChannel::release() { listener_.reset(); }

}  // namespace platform::gtk
