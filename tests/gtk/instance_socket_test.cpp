// The single-instance socket: the wire format, hand-over to a running instance (which answers
// after its handler has returned), stale sockets, unreachable holders, release, and the private
// fallback folder. The running side is served by GLib's default main context on this thread.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <map>

#include <glib.h>

#include "platform/backend/gtk/instance_socket.h"
#include "platform/backend/gtk/xdg_paths.h"

namespace {

using platform::InstanceRole;
using platform::LaunchMessage;
using platform::gtk::SocketInstanceChannel;
using platform::gtk::XdgPaths;

std::filesystem::path temp_folder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::temp_directory_path() /
             (std::string("trellis_si_") + info->name() + "_" + std::to_string(getpid()));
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

// Runs the default main context until `ready` holds.
template <class F>
void pump_until(F ready) {
  while (!ready()) g_main_context_iteration(nullptr, TRUE);
}

TEST(LaunchWire, EveryArgumentArrivesWhole) {
  const LaunchMessage cases[] = {
      {{"/usr/bin/app"}, "/home/u"},
      {{"/usr/bin/app", "a|b", "", "c d", "halvoran://stations/x"}, ""},
      {{"/опт/app", std::string("nul\0in", 6)}, "/tmp/дир"},
      {{}, "/"},
  };
  for (const auto& message : cases) {
    std::string wire = platform::gtk::encode_launch_message(message);
    auto back = platform::gtk::decode_launch_body(std::string_view(wire).substr(4));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->args, message.args);
    EXPECT_EQ(back->cwd, message.cwd);
  }
  std::string good = platform::gtk::encode_launch_message({{"/app", "x"}, "/"}).substr(4);
  const std::string bad[] = {"", good.substr(0, 3), good.substr(0, good.size() - 1), good + "z",
                             std::string("\0\0\0\0", 4)};
  for (const auto& body : bad) EXPECT_FALSE(platform::gtk::decode_launch_body(body).has_value());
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

TEST(InstanceSocket, AHolderThatCannotBeReachedLetsTheLaunchGoOn) {
  auto runtime = temp_folder();
  int lock = open((runtime / "trellis-org.example.app.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);  // held, but nobody listens yet

  XdgPaths paths = runtime_paths(runtime);
  SocketInstanceChannel channel(paths);
  EXPECT_EQ(channel.acquire("org.example.app", {{"/app"}, "/"}, [](LaunchMessage) {}).value(),
            InstanceRole::Unreachable);
  close(lock);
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
  EXPECT_EQ(second.acquire("org.example.app", {{"/app"}, "/"}, ignore).value(), InstanceRole::Primary);
}

TEST(InstanceSocket, WithoutARuntimeFolderAPrivateFolderInTempIsUsed) {
  auto temp = temp_folder();
  setenv("TMPDIR", temp.c_str(), 1);
  XdgPaths paths([](const char*) -> std::optional<std::string> { return std::nullopt; });
  auto folder = platform::gtk::instance_folder(paths);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(*folder, temp / ("trellis-" + std::to_string(getuid())));
  struct stat info {};
  ASSERT_EQ(stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  chmod(folder->c_str(), 0755);  // a folder others may enter is refused
  EXPECT_FALSE(platform::gtk::instance_folder(paths).has_value());
  std::filesystem::remove(*folder);
  std::filesystem::create_directory_symlink(temp, *folder);
  EXPECT_FALSE(platform::gtk::instance_folder(paths).has_value());
  unsetenv("TMPDIR");
}

}  // namespace
