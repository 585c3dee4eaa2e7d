// The single-instance socket: the wire format, hand-over to a running instance (which answers
// after its handler has returned), stale sockets, holders that do not listen yet, cannot be
// reached or do not answer, a running instance whose files a cleaner removes or replaces,
// release, the private fallback folder and paths too long for a socket address, and a running
// instance that stays usable under floods of idle, slow or oversized connections and when it
// runs out of descriptors (with lowered limits). The running side is served by GLib's default
// main context on this thread.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include <glib.h>

#include "platform/backend/gtk/instance_socket.h"
#include "platform/backend/gtk/xdg_paths.h"
#include "tests/gtk/socket_client.h"

namespace {

using platform::InstanceRole;
using platform::LaunchMessage;
using platform::gtk::InstanceLimits;
using platform::gtk::SocketInstanceChannel;
using platform::gtk::XdgPaths;

// Short (a socket's path has room for 107 bytes) and new on every call.
std::filesystem::path temp_folder() {
  static int folders = 0;
  auto dir = std::filesystem::temp_directory_path() /
             ("trellis_si_" + std::to_string(getpid()) + "_" + std::to_string(++folders));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

XdgPaths runtime_paths(const std::filesystem::path& runtime) {
  return XdgPaths([runtime](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_RUNTIME_DIR") return runtime.string();
    return std::nullopt;
  });
}

// No runtime folder (nor a login manager's one): the guard's files go under this cache folder.
XdgPaths cache_paths(const std::filesystem::path& cache) {
  return XdgPaths(
      [cache](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_CACHE_HOME") return cache.string();
        return std::nullopt;
      },
      cache / "no-user-runtime-folders");
}

// Runs the default main context until `ready` holds.
template <class F>
void pump_until(F ready) {
  while (!ready()) g_main_context_iteration(nullptr, TRUE);
}

// A later launch on another thread, while this thread serves the running instance.
InstanceRole launch_while_serving(XdgPaths paths, const LaunchMessage& message, InstanceLimits limits = {}) {
  std::atomic<bool> done{false};
  auto later = std::async(std::launch::async, [&] {
    SocketInstanceChannel channel(paths, limits);
    auto result = channel.acquire("org.example.app", message, [](LaunchMessage) {});
    done = true;
    g_main_context_wakeup(nullptr);
    return result;
  });
  pump_until([&] { return done.load(); });
  return later.get().value();
}

// The running instance has closed this (idle) client connection.
bool closed_by_instance(int fd) {
  char byte;
  ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN);
}

// What a client connection got back: "ack", "closed" (no acknowledgement), or "open".
std::string answer_of(int fd) {
  char byte;
  ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 1) return "ack";
  return closed_by_instance(fd) ? "closed" : "open";
}

void pump_while_pending() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

sockaddr_un address_of(const std::filesystem::path& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  return address;
}

// Queues connections on the listener at `address` until its backlog is full, so that the next
// connect would wait; the connections are added to `fds`.
void fill_backlog(const sockaddr_un& address, std::vector<int>& fds) {
  for (int queued = 0; queued < 64; ++queued) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    fds.push_back(fd);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
  }
  ADD_FAILURE() << "the backlog never filled";
}

// Something at the socket path that is not the instance: a listener bound in place of whatever
// was there, run by this user or (in a child process, which needs root) by nobody, so that the
// socket file and the peer's credentials are both another user's. It takes no connection (its
// backlog is then filled), or, run by nobody, takes every connection and never answers.
class ForeignListener {
 public:
  enum class User { Ours, Nobody };
  enum class Takes { Nothing, EveryConnection };

  ForeignListener(const std::filesystem::path& socket_path, User user, Takes takes) {
    const sockaddr_un address = address_of(socket_path);
    if (user == User::Ours) {
      fd_ = listening_at(address);
      EXPECT_GE(fd_, 0);
    } else {
      int ready[2];
      EXPECT_EQ(pipe(ready), 0);
      child_ = fork();
      if (child_ == 0) {  // only system calls from here
        close(ready[0]);
        int fd = listening_at(address, 65534);
        if (fd < 0 || write(ready[1], "1", 1) != 1) _exit(1);
        while (takes == Takes::EveryConnection) accept(fd, nullptr, nullptr);  // and kept open
        for (;;) pause();
      }
      close(ready[1]);
      char byte = 0;
      EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the other user's listener did not start";
      close(ready[0]);
    }
    if (takes == Takes::Nothing) fill_backlog(address, queued_);
  }
  ~ForeignListener() {
    for (int fd : queued_) close(fd);
    if (fd_ >= 0) close(fd_);
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }

 private:
  // Binds at `address` (after removing what was there) and listens with the smallest backlog,
  // as `uid` when one is given: the socket file is handed to it, then it listens.
  static int listening_at(const sockaddr_un& address, std::optional<uid_t> uid = std::nullopt) {
    unlink(address.sun_path);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
    if (uid && (chown(address.sun_path, *uid, *uid) != 0 || setresgid(*uid, *uid, *uid) != 0 ||
                setresuid(*uid, *uid, *uid) != 0)) {
      return -1;
    }
    return listen(fd, 0) == 0 ? fd : -1;
  }

  int fd_ = -1;
  pid_t child_ = -1;
  std::vector<int> queued_;
};

TEST(LaunchWire, EveryArgumentArrivesWhole) {
  const LaunchMessage cases[] = {
      {{"/usr/bin/app"}, "/home/u"},
      {{"/usr/bin/app", "a|b", "", "c d", "halvoran://stations/x"}, ""},
      {{"/опт/app", std::string("nul\0in", 6)}, "/tmp/дир"},
      {{}, "/"},
      {{"/usr/bin/app", "halvoran://alerts"}, "/home/u", "launcher-1_TIME12345"},
      {{"/usr/bin/app"}, "", "wayland-token"},
  };
  for (const auto& message : cases) {
    std::string wire = platform::gtk::encode_launch_message(message);
    EXPECT_EQ(platform::gtk::launch_frame_size(wire).value(), wire.size());
    auto back = platform::gtk::decode_launch_frame(wire);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->args, message.args);
    EXPECT_EQ(back->cwd, message.cwd);
    EXPECT_EQ(back->activation_token, message.activation_token);
  }
  // A token rides in the directory's entry, so a reader that knows nothing of it still gets the
  // same entries; what a newer sender puts after a further NUL is left alone.
  std::string newer = platform::gtk::encode_launch_message({{"/app", "x"}, "/w", std::string("t\0more", 6)});
  EXPECT_EQ(newer.substr(4, 4), std::string("\3\0\0\0", 4));
  auto read = platform::gtk::decode_launch_frame(newer);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->cwd, "/w");
  EXPECT_EQ(read->activation_token, "t");
  EXPECT_EQ(read->args, (std::vector<std::string>{"/app", "x"}));
}

TEST(LaunchWire, MalformedFramesAreRefusedWithTheReadersText) {
  std::string good = platform::gtk::encode_launch_message({{"/app", "x"}, "/"});
  std::string body = good.substr(4);
  const std::string too_long("\x01\x00\x80\x00", 4);  // announces 8 MiB + 1
  const struct {
    std::string frame;
    const char* error;
  } cases[] = {
      {"", "truncated launch message"},
      {good.substr(0, 3), "truncated launch message"},
      {good.substr(0, good.size() - 1), "truncated launch message"},
      {good + "z", "trailing bytes after launch message"},
      {std::string("\4\0\0\0\0\0\0\0", 8), "launch message without working directory"},
      {std::string("\3\0\0\0", 4) + body.substr(0, 3), "truncated launch message"},
      {std::string("\x0c\0\0\0\2\0\0\0\0\0\0\0\xff\xff\xff\xff", 16), "truncated launch message"},
      {too_long, "launch message too long"},
      {too_long + body, "launch message too long"},
  };
  for (const auto& c : cases) {
    auto read = platform::gtk::decode_launch_frame(c.frame);
    ASSERT_FALSE(read.has_value()) << testing::PrintToString(c.frame);
    EXPECT_EQ(read.error(), c.error) << testing::PrintToString(c.frame);
  }
  EXPECT_EQ(platform::gtk::launch_frame_size(good.substr(0, 3)).value(), std::nullopt);
  EXPECT_EQ(platform::gtk::launch_frame_size(too_long).error(), "launch message too long");
}

TEST(InstanceSocket, ALaterLaunchIsHandedOverAndWaitsForTheHandler) {
  auto runtime = temp_folder();
  XdgPaths paths = runtime_paths(runtime);
  SocketInstanceChannel primary(paths);
  std::vector<LaunchMessage> received;
  auto role = primary.acquire("org.example.app", {{"/app"}, "/"}, [&](LaunchMessage m) {
    received.push_back(std::move(m));
  });
  ASSERT_EQ(role.value(), InstanceRole::Primary);
  EXPECT_TRUE(std::filesystem::exists(runtime / "trellis-org.example.app.sock"));

  std::atomic<bool> done{false};
  auto later = std::async(std::launch::async, [&] {
    XdgPaths other = runtime_paths(runtime);
    SocketInstanceChannel channel(other);
    auto result = channel.acquire("org.example.app", {{"/app", "a|b", "halvoran://x"}, "/work"},
                                  [](LaunchMessage) {});
    done = true;
    g_main_context_wakeup(nullptr);
    return result;
  });
  pump_until([&] { return done.load(); });
  auto result = later.get();
  ASSERT_EQ(result.value(), InstanceRole::HandedOver);
  ASSERT_EQ(received.size(), 1u);  // received before the later launch went on
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"/app", "a|b", "halvoran://x"}));
  EXPECT_EQ(received[0].cwd, "/work");
}

TEST(InstanceSocket, AStaleSocketIsReplaced) {
  auto runtime = temp_folder();
  auto socket_path = runtime / "trellis-org.example.app.sock";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);  // a crashed holder leaves its socket file behind
  ASSERT_TRUE(std::filesystem::exists(socket_path));

  XdgPaths paths = runtime_paths(runtime);
  SocketInstanceChannel channel(paths);
  EXPECT_EQ(channel.acquire("org.example.app", {{"/app"}, "/"}, [](LaunchMessage) {}).value(),
            InstanceRole::Primary);
}

// A launch that takes the lock is the instance, whatever listens at the socket path: a listener
// of this user or of another one, with its backlog full, is replaced at once, and the next launch
// is handed over to the new instance.
TEST(InstanceSocket, ALaunchHoldingTheLockReplacesAListenerAtTheSocketPath) {
  for (auto user : {ForeignListener::User::Ours, ForeignListener::User::Nobody}) {
    SCOPED_TRACE(user == ForeignListener::User::Ours ? "of this user" : "of another user");
    if (user == ForeignListener::User::Nobody && getuid() != 0) continue;  // needs root to be nobody
    auto cache = temp_folder();
    XdgPaths paths = cache_paths(cache);
    auto folder = platform::gtk::instance_folder(paths, "org.example.app");
    ASSERT_TRUE(folder.has_value());
    ForeignListener left(*folder / "org.example.app.sock", user, ForeignListener::Takes::Nothing);
    SocketInstanceChannel primary(paths);
    std::vector<std::string> received;
    ASSERT_EQ(primary.acquire("org.example.app", {{"/app"}, "/"}, [&](LaunchMessage m) { received.push_back(m.args[1]); })
                  .value(),
              InstanceRole::Primary);
    EXPECT_EQ(launch_while_serving(cache_paths(cache), {{"/app", "next"}, "/"}), InstanceRole::HandedOver);
    EXPECT_EQ(received, std::vector<std::string>{"next"});
  }
}

// A listener of another user that takes the running instance's socket path is not waited on: a
// later launch finds out whose it is before it sends anything or waits for an answer (also when
// its backlog is full), tries again, and is handed over once the instance has bound again.
TEST(InstanceSocket, ALaterLaunchDoesNotWaitOnAListenerOfAnotherUser) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  for (auto takes : {ForeignListener::Takes::Nothing, ForeignListener::Takes::EveryConnection}) {
    SCOPED_TRACE(takes == ForeignListener::Takes::Nothing ? "backlog full" : "takes connections, never answers");
    auto runtime = temp_folder();
    InstanceLimits limits;
    limits.path_check = std::chrono::milliseconds(50);
    XdgPaths paths = runtime_paths(runtime);
    SocketInstanceChannel primary(paths, limits);
    std::vector<std::string> received;
    ASSERT_EQ(primary.acquire("org.example.app", {{"/app"}, "/"}, [&](LaunchMessage m) { received.push_back(m.args[1]); })
                  .value(),
              InstanceRole::Primary);
    ForeignListener squatter(runtime / "trellis-org.example.app.sock", ForeignListener::User::Nobody, takes);
    EXPECT_EQ(launch_while_serving(runtime_paths(runtime), {{"/app", "later"}, "/"}), InstanceRole::HandedOver);
    EXPECT_EQ(received, std::vector<std::string>{"later"});
  }
}

// A holder of the lock that nobody can connect to, or that takes the connection (or queues it)
// but never acknowledges, ends the launch within its deadline: it never goes on as an instance.
TEST(InstanceSocket, AHolderThatCannotBeReachedOrDoesNotAnswerEndsTheLaunch) {
  enum class Holder { NotListening, ListensButNeverAccepts, BacklogFull };
  for (Holder holder : {Holder::NotListening, Holder::ListensButNeverAccepts, Holder::BacklogFull}) {
    auto runtime = temp_folder();
    int lock = open((runtime / "trellis-org.example.app.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);  // held
    std::vector<int> fds;
    if (holder != Holder::NotListening) {
      const sockaddr_un address = address_of(runtime / "trellis-org.example.app.sock");
      int listening = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(listen(listening, 1), 0);
      fds.push_back(listening);
      // The launch's connects are refused until the deadline.
      if (holder == Holder::BacklogFull) fill_backlog(address, fds);
    }
    XdgPaths paths = runtime_paths(runtime);
    InstanceLimits limits;
    limits.hand_over = std::chrono::milliseconds(200);
    SocketInstanceChannel channel(paths, limits);
    EXPECT_EQ(channel.acquire("org.example.app", {{"/app"}, "/"}, [](LaunchMessage) {}).value(),
              InstanceRole::Unanswered)
        << int(holder);
    for (int fd : fds) close(fd);
    close(lock);
  }
}

// A launch that finds the lock held while its holder does not listen yet (between its lock and
// its listen) tries again and is handed over once the holder listens.
TEST(InstanceSocket, ALaunchWaitsForAHolderThatDoesNotListenYet) {
  auto runtime = temp_folder();
  int lock = open((runtime / "trellis-org.example.app.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  auto later = std::async(std::launch::async, [&] {
    XdgPaths paths = runtime_paths(runtime);
    SocketInstanceChannel channel(paths);
    return channel.acquire("org.example.app", {{"/app", "late"}, "/"}, [](LaunchMessage) {}).value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the launch is trying by now
  int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (runtime / "trellis-org.example.app.sock").c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listening, 1), 0);
  int client = accept(listening, nullptr, nullptr);
  std::string frame = platform::gtk::encode_launch_message({{"/app", "late"}, "/"});
  std::string got(frame.size(), '\0');
  ASSERT_EQ(recv(client, got.data(), got.size(), MSG_WAITALL), ssize_t(frame.size()));
  EXPECT_EQ(got, frame);
  ASSERT_EQ(send(client, "\1", 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(later.get(), InstanceRole::HandedOver);
  close(client);
  close(listening);
  close(lock);
}

// A cleaner removes or replaces the running instance's files, or its whole folder: within a
// check it takes its lock again and binds again, and the next launch is handed over to it, also
// one that comes before the check (except when the lock file is gone: that launch takes the
// guard). Its release then leaves no file behind.
TEST(InstanceSocket, ARunningInstanceKeepsItsFilesWhenACleanerRemovesOrReplacesThem) {
  const struct {
    const char* what;
    void (*clean)(const std::filesystem::path& folder);
    bool launch_after_check = false;
  } cases[] = {
      {"socket removed", [](const std::filesystem::path& folder) { std::filesystem::remove(folder / "org.example.app.sock"); }},
      {"socket replaced by a file",
       [](const std::filesystem::path& folder) {
         std::filesystem::remove(folder / "org.example.app.sock");
         std::ofstream(folder / "org.example.app.sock") << "x";
       }},
      {"socket replaced by a stale socket",
       [](const std::filesystem::path& folder) {
         std::filesystem::remove(folder / "org.example.app.sock");
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, (folder / "org.example.app.sock").c_str());
         EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
       }},
      {"lock file removed", [](const std::filesystem::path& folder) { std::filesystem::remove(folder / "org.example.app.lock"); },
       true},
      {"folder removed", [](const std::filesystem::path& folder) { std::filesystem::remove_all(folder); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto cache = temp_folder();
    const auto folder = cache / "org.example.app" / "instance";
    InstanceLimits limits;
    limits.path_check = std::chrono::milliseconds(50);
    XdgPaths paths = cache_paths(cache);
    SocketInstanceChannel primary(paths, limits);
    std::vector<std::string> received;
    ASSERT_EQ(primary.acquire("org.example.app", {{"/app"}, "/"}, [&](LaunchMessage m) { received.push_back(m.args[1]); })
                  .value(),
              InstanceRole::Primary);
    c.clean(folder);
    if (c.launch_after_check) {
      pump_until([&] {
        return std::filesystem::exists(folder / "org.example.app.lock") &&
               std::filesystem::exists(folder / "org.example.app.sock");
      });
    }
    EXPECT_EQ(launch_while_serving(cache_paths(cache), {{"/app", "after"}, "/"}), InstanceRole::HandedOver);
    EXPECT_EQ(received, std::vector<std::string>{"after"});
    // The running instance holds its lock again, at the path.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      int probe = open((folder / "org.example.app.lock").c_str(), O_RDWR);
      bool held = probe >= 0 && flock(probe, LOCK_EX | LOCK_NB) != 0;
      if (probe >= 0) close(probe);
      if (held) break;
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int probe = open((folder / "org.example.app.lock").c_str(), O_RDWR);
    ASSERT_GE(probe, 0);
    EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
    close(probe);
    primary.release();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
}

// Idle connections beyond the cap push out the oldest; the running instance keeps only the cap
// and a later launch still gets through.
TEST(InstanceSocket, AFloodOfIdleConnectionsKeepsOnlyTheNewestAndALaterLaunchGetsThrough) {
  auto runtime = temp_folder();
  XdgPaths paths = runtime_paths(runtime);
  InstanceLimits limits;
  limits.connections = 4;
  limits.frame = std::chrono::hours(1);
  SocketInstanceChannel primary(paths, limits);
  std::vector<LaunchMessage> received;
  ASSERT_EQ(primary.acquire("org.example.app", {{"/app"}, "/"}, [&](LaunchMessage m) { received.push_back(m); }).value(),
            InstanceRole::Primary);

  std::atomic<bool> flooded{false};
  auto flood = std::async(std::launch::async, [&] {
    std::vector<int> fds;
    for (int i = 0; i < 200; ++i) fds.push_back(gtk_test::connect_to(runtime / "trellis-org.example.app.sock"));
    flooded = true;
    g_main_context_wakeup(nullptr);
    return fds;
  });
  pump_until([&] { return flooded.load(); });
  std::vector<int> fds = flood.get();
  pump_while_pending();
  size_t open_ones = 0;
  for (int fd : fds) open_ones += closed_by_instance(fd) ? 0 : 1;
  EXPECT_EQ(open_ones, limits.connections);

  EXPECT_EQ(launch_while_serving(runtime_paths(runtime), {{"/app", "halvoran://alerts"}, "/"}),
            InstanceRole::HandedOver);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args.back(), "halvoran://alerts");
  for (int fd : fds) close(fd);
}

// Each connection has a deadline to deliver its frame: idle and slow ones end. A launch that
// has given up before its frame was read is not acted on.
TEST(InstanceSocket, ConnectionsThatDoNotDeliverTheirFrameInTimeAreClosed) {
  auto runtime = temp_folder();
  XdgPaths paths = runtime_paths(runtime);
  InstanceLimits limits;
  limits.frame = std::chrono::milliseconds(100);
  SocketInstanceChannel primary(paths, limits);
  int handled = 0;
  ASSERT_EQ(primary.acquire("org.example.app", {{"/app"}, "/"}, [&](LaunchMessage) { ++handled; }).value(),
            InstanceRole::Primary);
  std::string frame = platform::gtk::encode_launch_message({{"/app", "x"}, "/"});
  std::vector<int> fds;
  for (size_t sent : {size_t(0), size_t(0), size_t(3), frame.size() - 1}) {
    fds.push_back(gtk_test::connect_to(runtime / "trellis-org.example.app.sock"));
    ASSERT_EQ(send(fds.back(), frame.data(), sent, MSG_NOSIGNAL), ssize_t(sent));
  }
  int gave_up = gtk_test::connect_to(runtime / "trellis-org.example.app.sock");  // whole frame, then gone
  ASSERT_EQ(send(gave_up, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
  close(gave_up);
  pump_until([&] { return std::ranges::all_of(fds, closed_by_instance); });
  EXPECT_EQ(handled, 0);
  for (int fd : fds) close(fd);
}

// The bytes held for frames being read are capped: a frame that needs the room pushes out the
// oldest unfinished ones; a frame larger than the cap alone, or announcing more than any
// launch may carry, is refused; whole frames still arrive.
TEST(InstanceSocket, TheBytesHeldForUnfinishedFramesAreCapped) {
  auto runtime = temp_folder();
  XdgPaths paths = runtime_paths(runtime);
  InstanceLimits limits;
  limits.bytes = 64 * 1024;
  limits.frame = std::chrono::hours(1);
  SocketInstanceChannel primary(paths, limits);
  std::vector<std::string> received;
  ASSERT_EQ(primary.acquire("org.example.app", {{"/app"}, "/"}, [&](LaunchMessage m) { received.push_back(m.args[1]); })
                .value(),
            InstanceRole::Primary);
  auto frame_of = [](char fill, size_t size) {
    return platform::gtk::encode_launch_message({{"/app", std::string(size, fill)}, "/"});
  };
  const std::string too_long("\x01\x00\x80\x00", 4);
  const struct {
    std::string bytes;
    std::string expected;  // of this connection, once the next one has been served
  } sends[] = {
      {frame_of('a', 40'000).substr(0, 30'000), "closed"},  // pushed out by the next one's room
      {frame_of('b', 40'000).substr(0, 30'000), "open"},
      {frame_of('c', 20'000), "ack"},                       // fits beside the unfinished 'b'
      {frame_of('d', 70'000).substr(0, 40'000), "closed"},  // more than the whole cap
      {too_long, "closed"},
  };
  std::vector<int> fds;
  for (const auto& step : sends) {
    fds.push_back(gtk_test::connect_to(runtime / "trellis-org.example.app.sock"));
    ASSERT_EQ(send(fds.back(), step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL), ssize_t(step.bytes.size()));
    pump_until([&] { return answer_of(fds.back()) != "open" || !g_main_context_pending(nullptr); });
    pump_while_pending();
  }
  for (size_t i = 0; i < fds.size(); ++i) EXPECT_EQ(answer_of(fds[i]), sends[i].expected) << i;
  EXPECT_EQ(received, std::vector<std::string>{std::string(20'000, 'c')});
  for (int fd : fds) close(fd);
}

// Out of descriptors, a failed accept pauses accepting (nothing stays ready to spin on); after
// the pause the waiting launch is taken.
TEST(InstanceSocket, AFailedAcceptPausesInsteadOfSpinning) {
  auto runtime = temp_folder();
  XdgPaths paths = runtime_paths(runtime);
  InstanceLimits limits;
  limits.accept_pause = std::chrono::seconds(2);
  SocketInstanceChannel primary(paths, limits);
  int handled = 0;
  ASSERT_EQ(primary.acquire("org.example.app", {{"/app"}, "/"}, [&](LaunchMessage) { ++handled; }).value(),
            InstanceRole::Primary);
  pump_while_pending();

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 128;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  close(fillers.back());
  fillers.pop_back();
  int client = gtk_test::connect_to(runtime / "trellis-org.example.app.sock");  // the last descriptor
  std::string frame = platform::gtk::encode_launch_message({{"/app", "x"}, "/"});
  ASSERT_EQ(send(client, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));

  g_main_context_iteration(nullptr, FALSE);  // the accept fails
  EXPECT_FALSE(g_main_context_pending(nullptr));
  EXPECT_EQ(answer_of(client), "open");

  for (int fd : fillers) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  pump_until([&] { return answer_of(client) != "open"; });
  EXPECT_EQ(answer_of(client), "ack");
  EXPECT_EQ(handled, 1);
  close(client);
}

TEST(InstanceSocket, KeyedByTheKeyAndGivenUpOnRelease) {
  auto runtime = temp_folder();
  XdgPaths paths = runtime_paths(runtime);
  SocketInstanceChannel first(paths), other_key(paths), second(paths);
  auto ignore = [](LaunchMessage) {};
  ASSERT_EQ(first.acquire("org.example.app", {{"/app"}, "/"}, ignore).value(), InstanceRole::Primary);
  EXPECT_EQ(other_key.acquire("org.example.other", {{"/app"}, "/"}, ignore).value(), InstanceRole::Primary);
  first.release();
  EXPECT_FALSE(std::filesystem::exists(runtime / "trellis-org.example.app.sock"));
  EXPECT_FALSE(std::filesystem::exists(runtime / "trellis-org.example.app.lock"));
  EXPECT_EQ(second.acquire("org.example.app", {{"/app"}, "/"}, ignore).value(), InstanceRole::Primary);
}

// Without a runtime folder: the folder "<key>/instance" under the user's cache folder (made with
// it when missing), whatever the mode of the key's folder that others make there; one of the
// user's own that others may enter is tightened, a link, a file or a folder of another user is
// refused, and so is a lock file of another user in it.
TEST(InstanceSocket, WithoutARuntimeFolderAPrivateFolderUnderTheCacheFolderIsUsed) {
  auto cache = temp_folder() / "new" / "cache";
  XdgPaths paths = cache_paths(cache);
  const auto folder = cache / "org.example.app" / "instance";
  auto made = platform::gtk::instance_folder(paths, "org.example.app");
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(*made, folder);
  auto mode = [&] {
    struct stat info {};
    return stat(folder.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };
  EXPECT_EQ(mode(), 0700u);
  chmod(folder.parent_path().c_str(), 0755);  // as the web engine leaves its cache folder

  const struct {
    const char* what;
    std::function<void()> make;
    bool taken;
  } cases[] = {
      {"a wider folder of ours", [&] { chmod(folder.c_str(), 0777); }, true},
      {"a link to a folder of ours", [&] { std::filesystem::create_directory_symlink(cache, folder); }, false},
      {"a file", [&] { std::ofstream(folder).put('x'); }, false},
      {"a folder of another user",
       [&] {
         std::filesystem::create_directory(folder);
         chmod(folder.c_str(), 0700);
         ASSERT_EQ(chown(folder.c_str(), 4242, 4242), 0);
       },
       false},
  };
  for (const auto& c : cases) {
    if (std::string_view(c.what) == "a folder of another user" && getuid() != 0) continue;
    if (std::string_view(c.what) != "a wider folder of ours") std::filesystem::remove_all(folder);
    c.make();
    auto found = platform::gtk::instance_folder(paths, "org.example.app");
    EXPECT_EQ(found.has_value(), c.taken) << c.what;
    if (c.taken) {
      EXPECT_EQ(mode(), 0700u) << c.what;
    }
  }
  std::filesystem::remove_all(folder);

  if (getuid() == 0) {
    ASSERT_TRUE(platform::gtk::instance_folder(paths, "org.example.app").has_value());
    std::ofstream(folder / "org.example.app.lock").put('x');
    ASSERT_EQ(chown((folder / "org.example.app.lock").c_str(), 4242, 4242), 0);
    SocketInstanceChannel channel(paths);
    auto role = channel.acquire("org.example.app", {{"/app"}, "/"}, [](LaunchMessage) {});
    ASSERT_FALSE(role.has_value());
    EXPECT_EQ(role.error(), (folder / "org.example.app.lock").string() + ": not a file of this user");
  }
}

// A folder too deep for a socket's path (sun_path holds 107 bytes): the instance listens and a
// later launch reaches it all the same.
TEST(InstanceSocket, APathTooLongForASocketAddressStillWorks) {
  auto cache = temp_folder() / std::string(100, 'd') / "cache";
  XdgPaths paths = cache_paths(cache);
  ASSERT_GT((cache / "org.example.app" / "instance" / "org.example.app.sock").native().size(),
            sizeof(sockaddr_un{}.sun_path));
  SocketInstanceChannel primary(paths);
  std::vector<LaunchMessage> received;
  ASSERT_EQ(primary.acquire("org.example.app", {{"/app"}, "/"}, [&](LaunchMessage m) { received.push_back(m); }).value(),
            InstanceRole::Primary);
  EXPECT_EQ(launch_while_serving(cache_paths(cache), {{"/app", "deep"}, "/"}), InstanceRole::HandedOver);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args.back(), "deep");
  primary.release();
  EXPECT_TRUE(std::filesystem::is_empty(cache / "org.example.app" / "instance"));
}

}  // namespace
