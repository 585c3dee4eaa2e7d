// The single-instance guard on a per-user local socket.
//
// Files, named after the key: "<key>.lock" (held with flock by the running instance for its
// whole life, so a crashed holder never blocks a new one) and "<key>.sock" (where it listens),
// both in the runtime folder as "trellis-<key>.*", or, without one, in a per-user folder
// "trellis-<uid>" of the temp folder (mode 0700, checked to be ours).
//
// A later launch connects, checks that the listener runs as the same user, sends its working
// directory and whole argument list, and waits for one byte of acknowledgement, which the
// running instance sends after its handler has returned. Wire format (little-endian u32):
//   total length of the rest | entry count | per entry: length, bytes  (entry 0 = cwd)
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/backend.h"

namespace platform::gtk {

inline constexpr uint32_t kMaxLaunchMessage = 8u << 20;

std::string encode_launch_message(const LaunchMessage& message);
// `body` is everything after the leading length.
std::expected<LaunchMessage, std::string> decode_launch_body(std::string_view body);

// A file-name-safe form of `key`: characters other than [A-Za-z0-9._-] become "_".
std::string file_name_key(std::string_view key);

// The folder that holds the guard's files: the runtime folder, else the checked per-user
// folder in the temp folder (created when missing).
std::expected<std::filesystem::path, std::string> instance_folder(Paths& paths);

class SocketInstanceChannel final : public InstanceChannel {
 public:
  // Later launches are taken in on the thread that runs GLib's default main context (the UI
  // thread), one at a time.
  explicit SocketInstanceChannel(Paths& paths);
  ~SocketInstanceChannel() override;

  std::expected<InstanceRole, std::string> acquire(
      std::string_view key, const LaunchMessage& own,
      std::function<void(LaunchMessage)> on_later_launch) override;
  void release() override;

 private:
  struct Listener;
  Paths& paths_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace platform::gtk
