// A later launch reaching the running instance as the bytes on its socket, twice over.
//
// The socket: a running instance (the real listener, with small limits: 3 connections, 1 KiB
// for unfinished frames) takes the input as records "<u8 tag><u16 LE length><bytes>" (the last
// one cut short by the input's end): the tag's low two bits pick one of four client
// connections, which sends the bytes; bit 2 then closes its sending side. After every record the
// instance reads what arrived. A connection is acknowledged only for a whole, readable frame it
// sent (its first frame, as the reader decodes it), the handler gets exactly the acknowledged
// launches, and afterwards a real later launch is still taken.
//
// The shell: the input goes through the launch frame reader: a frame it reads is the launch (and,
// written again, reads the same); one it refuses carries the reader's text, and the input's
// NUL-separated texts are then the argument list (program path first). Either way the launch is
// carried through the single-instance guard to the deep-link facility and the later-launch walk:
// the main window comes forward; no navigation leaves the remote application's origin.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include "platform/backend/gtk/instance_socket.h"
#include "platform/backend/gtk/launch_frame.h"
#include "platform/backend/gtk/xdg_paths.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/shell_harness.h"

using namespace halvoran;

namespace {

constexpr const char* kKey = "org.example.fuzz";

bool same_launch(const platform::LaunchMessage& a, const platform::LaunchMessage& b) {
  return a.args == b.args && a.cwd == b.cwd && a.activation_token == b.activation_token;
}

void pump_while_pending() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// The running instance, one for the whole run, and the launches its handler got.
class RunningInstance {
 public:
  RunningInstance()
      : folder_("second-instance"),
        paths_([runtime = folder_.path()](const char* name) -> std::optional<std::string> {
          if (std::string_view(name) == "XDG_RUNTIME_DIR") return runtime.string();
          return std::nullopt;
        }),
        channel_(paths_, limits()) {
    auto role = channel_.acquire(kKey, {{"/app"}, "/"}, [this](platform::LaunchMessage m) {
      received_.push_back(std::move(m));
    });
    fuzz::check(role && *role == platform::InstanceRole::Primary, "the fuzz instance holds the guard");
    socket_path_ = folder_.path() / (std::string("trellis-") + kKey + ".sock");
  }

  static RunningInstance& get() {
    static RunningInstance instance;
    return instance;
  }

  // A client connection to the instance.
  int connect_client() const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path_.c_str());
    fuzz::check(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0,
                "the instance can be connected to");
    return fd;
  }

  std::vector<platform::LaunchMessage> take_received() { return std::exchange(received_, {}); }

 private:
  static platform::gtk::InstanceLimits limits() {
    platform::gtk::InstanceLimits limits;
    limits.connections = 3;
    limits.bytes = 1024;
    // No timer decides anything: the frame deadline and the file check never come in a run.
    limits.frame = std::chrono::hours(24);
    limits.path_check = std::chrono::hours(24);
    return limits;
  }

  fuzz::TempFolder folder_;
  platform::gtk::XdgPaths paths_;
  platform::gtk::SocketInstanceChannel channel_;
  std::filesystem::path socket_path_;
  std::vector<platform::LaunchMessage> received_;
};

// What the instance answered on a connection: an acknowledgement, a close, or nothing yet.
enum class Answer { Ack, Closed, Open };

Answer answer_of(int fd) {
  char byte;
  ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 1) return Answer::Ack;
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return Answer::Closed;
  return Answer::Open;
}

struct Client {
  int fd = -1;
  std::string sent;
  bool closed_sending = false;
};

void feed_the_socket(std::string_view input) {
  RunningInstance& instance = RunningInstance::get();
  std::array<Client, 4> clients;
  while (input.size() >= 3) {
    const uint8_t tag = uint8_t(input[0]);
    const size_t length = uint8_t(input[1]) | size_t(uint8_t(input[2])) << 8;
    input.remove_prefix(3);
    const std::string_view bytes = input.substr(0, std::min(length, input.size()));
    input.remove_prefix(bytes.size());
    Client& client = clients[tag & 3];
    if (client.fd < 0) client.fd = instance.connect_client();
    if (!client.closed_sending) {
      // A connection the instance has pushed out takes no more bytes.
      ssize_t n = send(client.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) client.sent.append(bytes.substr(0, size_t(n)));
      if (tag & 4) {
        shutdown(client.fd, SHUT_WR);
        client.closed_sending = true;
      }
    }
    pump_while_pending();
  }

  const auto received = instance.take_received();
  size_t acknowledged = 0;
  for (const Client& client : clients) {
    if (client.fd < 0 || answer_of(client.fd) != Answer::Ack) continue;
    ++acknowledged;
    auto size = platform::gtk::launch_frame_size(client.sent);
    fuzz::check(size && *size && client.sent.size() >= **size, "only a whole frame is acknowledged");
    auto launch = platform::gtk::decode_launch_frame(std::string_view(client.sent).substr(0, **size));
    fuzz::check(launch.has_value(), "only a readable frame is acknowledged");
    fuzz::check(std::ranges::any_of(received, [&](const auto& m) { return same_launch(m, *launch); }),
                "an acknowledged launch reached the handler");
  }
  fuzz::check(received.size() == acknowledged, "the handler got the acknowledged launches alone");
  for (const Client& client : clients) {
    if (client.fd >= 0) close(client.fd);
  }
  pump_while_pending();

  // The instance still takes a later launch.
  const platform::LaunchMessage probe{{"/app", "probe"}, "/", "launcher_TIME1"};
  const std::string frame = platform::gtk::encode_launch_message(probe);
  int fd = instance.connect_client();
  fuzz::check(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size()), "the probe is sent");
  while (answer_of(fd) == Answer::Open) g_main_context_iteration(nullptr, TRUE);
  fuzz::check(answer_of(fd) == Answer::Ack, "a later launch is still taken");
  const auto after = instance.take_received();
  fuzz::check(after.size() == 1 && same_launch(after[0], probe), "the later launch arrives whole");
  close(fd);
  pump_while_pending();
}

platform::LaunchMessage read_launch(std::string_view bytes) {
  auto size = platform::gtk::launch_frame_size(bytes);
  auto frame = platform::gtk::decode_launch_frame(bytes);
  if (frame) {
    fuzz::check(size && *size == bytes.size(), "a read frame is as long as its header says");
    // What the reader leaves for newer senders (after the token) is all that its writing drops.
    const std::string written = platform::gtk::encode_launch_message(*frame);
    auto again = platform::gtk::decode_launch_frame(written);
    fuzz::check(again && same_launch(*again, *frame), "a read frame, written again, reads the same");
    fuzz::check(written.size() <= bytes.size(), "writing a read frame again adds nothing");
    return std::move(*frame);
  }
  fuzz::check(!frame.error().empty(), "a refused frame says why");
  fuzz::check(size.has_value() || frame.error() == size.error(), "the header's refusal is the frame's");

  platform::LaunchMessage launch;
  while (!bytes.empty()) {
    const size_t end = std::min(bytes.find('\0'), bytes.size());
    launch.args.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
  return launch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::as_text(data, size);
  feed_the_socket(input);

  fuzz::Shell& shell = fuzz::Shell::for_input();
  shell.backend().later_launch(read_launch(input));
  shell.backend().run_until_idle();
  shell.wait_for_tasks();  // update checks that a link started
  const auto operations = shell.window_operations();
  fuzz::check(!operations.empty() && operations[0] == "show", "the main window comes forward");
  shell.check_navigations();
  return 0;
}
