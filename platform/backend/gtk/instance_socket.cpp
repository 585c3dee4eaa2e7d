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
#include <optional>
#include <thread>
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

// Lets the next blocking send or recv on `fd` wait at most until `deadline`; false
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

// A Unix socket address for `path`. A path too long for sun_path is reached through its
// folder's descriptor in /proc/self/fd, which `folder` holds for as long as the address is used.
std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path, Fd& folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string text = path.native();
  if (text.size() >= sizeof address.sun_path) {
    folder = Fd(open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return std::unexpected(errno_text(path.parent_path().string()));
    text = fmt::format("/proc/self/fd/{}/{}", folder.get(), path.filename().native());
    if (text.size() >= sizeof address.sun_path) {
      return std::unexpected(fmt::format("{}: name too long for a socket", path.string()));
    }
  }
  std::memcpy(address.sun_path, text.data(), text.size());
  return address;
}

// Which file a path or a descriptor leads to.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> id_of_path(const std::filesystem::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::optional<FileId> id_of_fd(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

// Removes `path` only while it still leads to `own`.
void remove_if_own(const std::filesystem::path& path, const std::optional<FileId>& own) {
  if (own && id_of_path(path) == own) unlink(path.c_str());
}

// The lock file, locked: an open descriptor, or none when another process holds it. A holder
// removes the file before it lets go, so a lock taken on a file that the path no longer leads
// to counts as held (the caller tries again).
std::expected<std::optional<Fd>, std::string> take_lock(const std::filesystem::path& lock_path) {
  Fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return std::unexpected(errno_text(lock_path.string()));
  // Left by another user while the folder was open to others: nobody else may hold our guard.
  struct stat info {};
  if (fstat(lock.get(), &info) != 0 || info.st_uid != getuid()) {
    return std::unexpected(fmt::format("{}: not a file of this user", lock_path.string()));
  }
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(errno_text(lock_path.string()));
    return std::nullopt;
  }
  if (id_of_fd(lock.get()) != id_of_path(lock_path)) return std::nullopt;
  return std::optional<Fd>(std::move(lock));
}

// A listening socket bound at `socket_path` (whatever was there is removed first), and the file
// the path then leads to.
std::expected<std::pair<Fd, std::optional<FileId>>, std::string> listen_at(const std::filesystem::path& socket_path) {
  Fd folder;
  auto address = socket_address(socket_path, folder);
  if (!address) return std::unexpected(address.error());
  unlink(socket_path.c_str());
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return std::unexpected(errno_text("socket"));
  // The folder is private to this user, so the socket's own mode needs no care.
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0 ||
      listen(fd.get(), 16) != 0) {
    return std::unexpected(errno_text(socket_path.string()));
  }
  return std::pair{std::move(fd), id_of_path(socket_path)};
}

enum class Delivery {
  Delivered,   // the holder acknowledged the launch
  NotReached,  // nothing of this user took the connection (none listens, or its backlog is full)
  Unanswered   // reached, but not acknowledged before the deadline (or dropped)
};

// A later launch: connect, check the peer, send, wait for the acknowledgement, all before
// `deadline`. The connect does not wait on a full backlog, so that a listener is waited on only
// once it is known to run as this user.
Delivery hand_over(const std::filesystem::path& socket_path, const LaunchMessage& own,
                   Clock::time_point deadline) {
  Fd folder;
  auto address = socket_address(socket_path, folder);
  if (!address) return Delivery::NotReached;
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return Delivery::NotReached;
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0 ||
      !peer_is_same_user(fd.get())) {
    return Delivery::NotReached;
  }
  // From here every wait is bounded by the deadline instead.
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Delivery::NotReached;

  const std::string frame = encode_launch_message(own);
  for (std::string_view rest = frame; !rest.empty();) {
    if (!wait_no_later_than(fd.get(), deadline)) return Delivery::Unanswered;
    ssize_t n = send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n > 0) rest.remove_prefix(size_t(n));
    else if (n == 0 || !interrupted_or_timed_out()) return Delivery::Unanswered;
  }
  for (;;) {
    if (!wait_no_later_than(fd.get(), deadline)) return Delivery::Unanswered;
    char ack = 0;
    ssize_t n = recv(fd.get(), &ack, 1, 0);
    if (n == 1) return Delivery::Delivered;
    if (n == 0 || !interrupted_or_timed_out()) return Delivery::Unanswered;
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

std::expected<std::filesystem::path, std::string> instance_folder(Paths& paths, std::string_view owner) {
  if (auto runtime = paths.runtime_dir()) return *runtime;
  auto cache = paths.cache_home();
  if (!cache) return std::unexpected(fmt::format("no runtime or cache folder: {}", cache.error()));
  // A folder of its own: the owner's cache folder beside it is made by others, with their modes.
  std::filesystem::path folder = *cache / file_name_key(owner) / "instance";
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", folder.parent_path().string(), ec.message()));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(folder.string()));
  // Only a real folder of ours will do (a link or a file fails to open); nobody else may enter it.
  Fd opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (opened.get() < 0 || fstat(opened.get(), &info) != 0 || info.st_uid != getuid()) {
    return std::unexpected(fmt::format("{}: not a folder of this user", folder.string()));
  }
  if ((info.st_mode & 077) != 0 && fchmod(opened.get(), 0700) != 0) return std::unexpected(errno_text(folder.string()));
  return folder;
}

std::expected<std::filesystem::path, std::string> instance_file_stem(Paths& paths, std::string_view owner) {
  auto folder = instance_folder(paths, owner);
  if (!folder) return std::unexpected(folder.error());
  const bool in_runtime = paths.runtime_dir().has_value();
  return *folder / (in_runtime ? fmt::format("{}-{}", kPlatformName, file_name_key(owner)) : file_name_key(owner));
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
  Paths* paths = nullptr;
  std::string key;
  std::filesystem::path lock_path;
  std::filesystem::path socket_path;
  Fd lock;
  std::optional<FileId> lock_id;  // the file `lock` has locked
  Fd socket;
  std::optional<FileId> socket_id;  // the file `socket` is bound to
  guint accepting = 0;  // the watch on the listening socket; 0 during a pause
  guint pause = 0;
  guint check = 0;
  uint64_t arrivals = 0;
  std::function<void(LaunchMessage)> on_later_launch;
  // The connections being read, by arrival: the first is the oldest.
  std::map<uint64_t, std::unique_ptr<Connection>> connections;

  ~Listener() {
    connections.clear();
    if (accepting) g_source_remove(accepting);
    if (pause) g_source_remove(pause);
    if (check) g_source_remove(check);
    // The socket goes before the lock, and the lock file before the lock is let go, so that a
    // new holder's files are never removed (take_lock).
    remove_if_own(socket_path, socket_id);
    socket.reset();
    remove_if_own(lock_path, lock_id);
    lock.reset();
  }

  void start() {
    watch_socket();
    check = g_timeout_add(guint(limits.path_check.count()), on_check, this);
  }

  void watch_socket() { accepting = g_unix_fd_add(socket.get(), G_IO_IN, on_accept, this); }

  enum class Accept { Taken, Nothing, Failed };

  // Takes in one connection waiting on `listening`.
  Accept accept_one(int listening) {
    Fd fd(accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (fd.get() < 0) {
      return interrupted_or_timed_out() || errno == ECONNABORTED ? Accept::Nothing : Accept::Failed;
    }
    if (!peer_is_same_user(fd.get())) return Accept::Taken;
    // A real later launch sends its frame right after connecting, so the connection that has
    // waited longest is the one to give up.
    while (!connections.empty() && connections.size() >= limits.connections) {
      connections.erase(connections.begin());
    }
    auto connection = std::make_unique<Connection>();
    connection->owner = this;
    connection->order = arrivals++;
    connection->watch = g_unix_fd_add(fd.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                                      connection.get());
    connection->deadline = g_timeout_add(guint(limits.frame.count()), on_deadline, connection.get());
    connection->fd = std::move(fd);
    connections.emplace(connection->order, std::move(connection));
    return Accept::Taken;
  }

  static gboolean on_accept(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Listener*>(data);
    if (self->accept_one(self->socket.get()) != Accept::Failed) return G_SOURCE_CONTINUE;
    // Out of descriptors or memory: the connection stays queued and the socket readable, so
    // trying again at once would only spin. Look again after a pause.
    self->accepting = 0;
    self->pause = g_timeout_add(guint(self->limits.accept_pause.count()), on_pause_over, self);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_check(gpointer data) {
    static_cast<Listener*>(data)->keep_files();
    return G_SOURCE_CONTINUE;
  }

  // A cleaner may remove the folder's files (or put others in their place): takes a removed
  // lock file again, then binds again when the socket path no longer leads to this socket.
  // While another launch holds the lock, the paths are left to it until the next check.
  void keep_files() {
    if (id_of_path(lock_path) != lock_id) {
      if (!instance_folder(*paths, key)) return;
      auto taken = take_lock(lock_path);
      if (!taken || !*taken) return;
      lock = std::move(**taken);
      lock_id = id_of_fd(lock.get());
    }
    if (id_of_path(socket_path) == socket_id) return;
    auto bound = listen_at(socket_path);
    if (!bound) return;  // tried again at the next check
    // Launches that connected before the path changed are still taken.
    while (accept_one(socket.get()) == Accept::Taken) {
    }
    socket = std::move(bound->first);
    socket_id = bound->second;
    if (accepting) {  // during a pause, its end watches the new socket
      g_source_remove(accepting);
      watch_socket();
    }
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
  auto stem = instance_file_stem(paths_, key);
  if (!stem) return std::unexpected(stem.error());
  std::filesystem::path lock_path = stem->string() + ".lock";
  std::filesystem::path socket_path = stem->string() + ".sock";

  // The holder may be between its lock and its listen, or binding again: a launch that finds
  // the lock held tries until its deadline and never goes on as a second instance.
  const Clock::time_point deadline = Clock::now() + limits_.hand_over;
  std::optional<Fd> lock;
  for (;;) {
    auto taken = take_lock(lock_path);
    if (!taken) return std::unexpected(taken.error());
    if (*taken) {
      lock = std::move(*taken);
      break;
    }
    switch (hand_over(socket_path, own, deadline)) {
      case Delivery::Delivered:
        return InstanceRole::HandedOver;
      case Delivery::Unanswered:
        return InstanceRole::Unanswered;
      case Delivery::NotReached:
        break;
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return InstanceRole::Unanswered;
    std::this_thread::sleep_for(std::min<Clock::duration>(limits_.retry_pause, left));
  }

  // We hold the guard, so we are the instance: whatever is at the socket path (a socket left by
  // a holder that is gone, or by anyone else) is replaced, and nothing is handed over to it.
  auto bound = listen_at(socket_path);
  if (!bound) return std::unexpected(bound.error());
  auto listener = std::make_unique<Listener>();
  listener->limits = limits_;
  listener->paths = &paths_;
  listener->key = std::string(key);
  listener->lock_path = lock_path;
  listener->socket_path = socket_path;
  listener->lock_id = id_of_fd(lock->get());
  listener->lock = std::move(*lock);
  listener->socket = std::move(bound->first);
  listener->socket_id = bound->second;
  listener->on_later_launch = std::move(on_later_launch);
  listener->start();
  listener_ = std::move(listener);
  return InstanceRole::Primary;
}

void SocketInstanceChannel::release() { listener_.reset(); }

}  // namespace platform::gtk
