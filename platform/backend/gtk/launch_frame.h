// The frame in which a later launch carries its working directory, argument list and activation
// token to the running instance over the instance socket. Little-endian u32 throughout:
//   length of the rest | entry count | per entry: length, bytes   (entry 0 = working directory)
// A launch with an activation token puts it in entry 0 after the directory and a NUL, which no
// path holds: older instances take the whole entry for the directory, which they do not use,
// and anything after a further NUL is left for newer senders.
// Pure functions, no I/O: the socket code reads a frame's header, then as many bytes as the
// header announces, then decodes the whole frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/backend.h"

namespace platform::gtk {

// The largest frame body a running instance takes (far above any real command line).
inline constexpr uint32_t kMaxLaunchMessage = 8u << 20;
inline constexpr size_t kLaunchHeaderSize = 4;

std::string encode_launch_message(const LaunchMessage& message);

// The size of the whole frame (header included) that starts `received`, once its header is
// there; an error when the header announces more than kMaxLaunchMessage.
std::expected<std::optional<size_t>, std::string> launch_frame_size(std::string_view received);

// `body` is everything after the header.
std::expected<LaunchMessage, std::string> decode_launch_body(std::string_view body);

// A whole frame, header included: its header must announce exactly the bytes that follow.
std::expected<LaunchMessage, std::string> decode_launch_frame(std::string_view frame);

}  // namespace platform::gtk
