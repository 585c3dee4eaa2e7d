// The single-instance guard on a per-user local socket.
//
// Files, named after the key: "<key>.lock" (held with flock by the running instance for its
// whole life, so a crashed holder never blocks a new one) and "<key>.sock" (where it listens),
// both in the runtime folder as "trellis-<key>.*", or, without one, in the private folder
// "<key>/instance" under the user's cache folder (instance_folder). A path too long for a socket
// address is reached through its folder's descriptor in /proc/self/fd. A lock file of another
// user is refused.
//
// A launch that takes the lock is the instance: it replaces whatever is at the socket path and
// hands nothing over. A launch that finds the lock held never goes on as an instance: it
// connects (without waiting on a full backlog), checks that the listener runs as the same user,
// sends its working directory, whole argument list and activation token as one frame
// (launch_frame.h), and waits for one byte of acknowledgement, which the running instance sends
// after its handler has returned. While nothing of this user takes the connection (the holder is
// between its lock and its listen, or is binding again, or its backlog is full) it tries again,
// the whole hand-over within one deadline; a holder that cannot be reached, or takes the
// connection but does not acknowledge in time (or drops it), leaves the launch Unanswered.
//
// The running instance keeps its socket reachable: every `path_check` it looks whether the lock
// and socket paths still lead to its own files, takes a removed lock file again and binds again
// when the socket file was removed or replaced. At release it removes the files that are still
// its own, the socket before the lock.
//
// It stays usable whatever connects: it holds a bounded number of connections and bytes, each
// connection has a deadline to deliver its frame, and a failed accept (out of descriptors)
// pauses accepting instead of retrying at once.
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
  // A later launch: connect, send and acknowledgement together, tries again included.
  std::chrono::milliseconds hand_over{10'000};
  // A later launch: the pause before it tries again while nothing listens.
  std::chrono::milliseconds retry_pause{20};
  // The running instance: how often it looks whether its files are still in place.
  std::chrono::milliseconds path_check{1'000};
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

// The folder for the runtime files of `owner` (a key or a name): the runtime folder, else the
// folder "<owner>/instance" (owner file-name-safe) under the user's cache folder, created when
// missing with mode 0700, tightened to 0700 when it is wider, and refused unless it is a real
// folder (not a link) of this user.
std::expected<std::filesystem::path, std::string> instance_folder(Paths& paths, std::string_view owner);

// The folder (instance_folder) and the start of the names of the runtime files of `owner`:
// "trellis-<owner>" in the runtime folder, "<owner>" in the private folder (owner file-name-safe).
std::expected<std::filesystem::path, std::string> instance_file_stem(Paths& paths, std::string_view owner);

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
