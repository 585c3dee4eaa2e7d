// The single-instance guard on a per-user local socket.
//
// Files, named after the key: "<key>.lock" (held with flock by the running instance for its
// whole life, so a crashed holder never blocks a new one) and "<key>.sock" (where it listens),
// both in the runtime folder as "trellis-<key>.*", or, without one, in a per-user folder
// "trellis-<uid>" of the temp folder (mode 0700, checked to be ours).
//
// A later launch connects, checks that the listener runs as the same user, sends its working
// directory and whole argument list as one frame (launch_frame.h), and waits for one byte of
// acknowledgement, which the running instance sends after its handler has returned. The whole
// hand-over has a deadline: a holder that takes the connection but does not acknowledge in time
// (or drops it) leaves the launch Unanswered.
//
// The running instance stays usable whatever connects: it holds a bounded number of
// connections and bytes, each connection has a deadline to deliver its frame, and a failed
// accept (out of descriptors) pauses accepting instead of retrying at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/backend/gtk/launch_frame.h"
#include "platform/core/backend.h"

namespace platform::gtk {

struct InstanceLimits {
  // A later launch: connect, send and acknowledgement together.
  std::chrono::milliseconds hand_over{10'000};
  // The running instance: from accept until the whole frame is there.
  std::chrono::milliseconds frame{5'000};
  // The running instance: pause after a failed accept.
  std::chrono::milliseconds accept_pause{250};
  // Connections being read at once; a new one beyond it pushes out the oldest.
  size_t connections = 16;
  // Bytes held for the frames being read, all connections together (two of the largest
  // frames); room is made by pushing out the oldest connections.
  size_t bytes = 2 * size_t(kMaxLaunchMessage);
};

// A file-name-safe form of `key`: characters other than [A-Za-z0-9._-] become "_".
std::string file_name_key(std::string_view key);

// The folder that holds the guard's files: the runtime folder, else the checked per-user
// folder in the temp folder (created when missing).
std::expected<std::filesystem::path, std::string> instance_folder(Paths& paths);

class SocketInstanceChannel final : public InstanceChannel {
 public:
  // Later launches are taken in on the thread that runs GLib's default main context (the UI
  // thread), one at a time.
  explicit SocketInstanceChannel(Paths& paths, InstanceLimits limits = {});
  ~SocketInstanceChannel() override;

  std::expected<InstanceRole, std::string> acquire(
      std::string_view key, const LaunchMessage& own,
      std::function<void(LaunchMessage)> on_later_launch) override;
  void release() override;

 private:
  struct Listener;
  Paths& paths_;
  InstanceLimits limits_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace platform::gtk
