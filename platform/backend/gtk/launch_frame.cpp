/*
 * Packs a LaunchMessage into one length-prefixed string and unpacks it again. Encoding builds the
 * body first, because the header in front holds its size. Decoding compares each announced length
 * with the bytes left before it cuts them off, so a short or overlong input ends in an error. No
 * state is kept between calls.
 */
#include "platform/backend/gtk/launch_frame.h"

namespace platform::gtk {
namespace {

// Shifts make the byte order independent of the host: 258 goes out as 02 01 00 00.
void put_u32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += char((value >> (8 * i)) & 0xff);
}

// The caller makes sure that four bytes are there. Without the uint8_t cast, a byte from 0x80 up
// could sign-extend into the higher bytes.
uint32_t get_u32(std::string_view in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(in[i])) << (8 * i);
  return value;
}

}  // namespace

std::string encode_launch_message(const LaunchMessage& message) {
  std::string body;
  // Entry 0 counts too: two arguments give 3, and the count is at least 1.
  put_u32(body, uint32_t(message.args.size() + 1));
  std::string first = message.cwd;
  // A char, not the literal "\0", which would add nothing as a C string.
  if (!message.activation_token.empty()) first += '\0' + message.activation_token;
  put_u32(body, uint32_t(first.size()));
  body += first;
  for (const std::string& arg : message.args) {
    put_u32(body, uint32_t(arg.size()));
    body += arg;
  }
  std::string out;
  put_u32(out, uint32_t(body.size()));
  return out + body;
}

std::expected<std::optional<size_t>, std::string> launch_frame_size(std::string_view received) {
  // Not an error: the caller reads on and asks again.
  if (received.size() < kLaunchHeaderSize) return std::nullopt;
  uint32_t length = get_u32(received);
  if (length > kMaxLaunchMessage) return std::unexpected("launch message too long");
  return size_t(length) + kLaunchHeaderSize;
}

std::expected<LaunchMessage, std::string> decode_launch_body(std::string_view body) {
  if (body.size() < 4) return std::unexpected("truncated launch message");
  uint32_t count = get_u32(body);
  body.remove_prefix(4);
  if (count == 0) return std::unexpected("launch message without working directory");
  LaunchMessage message;
  // Nothing is reserved from `count`, so an absurd value just fails at the first entry that is not
  // there.
  for (uint32_t i = 0; i < count; ++i) {
    if (body.size() < 4) return std::unexpected("truncated launch message");
    uint32_t length = get_u32(body);
    body.remove_prefix(4);
    if (body.size() < length) return std::unexpected("truncated launch message");
    std::string entry(body.substr(0, length));
    body.remove_prefix(length);
    if (i == 0) {
      const size_t end = entry.find('\0');
      // Without a NUL `end` is npos, and substr takes the whole entry.
      message.cwd = entry.substr(0, end);
      if (end != std::string::npos) {
        std::string_view token = std::string_view(entry).substr(end + 1);
        message.activation_token = token.substr(0, token.find('\0'));
      }
    } else {
      message.args.push_back(std::move(entry));
    }
  }
  if (!body.empty()) return std::unexpected("trailing bytes after launch message");
  return message;
}

std::expected<LaunchMessage, std::string> decode_launch_frame(std::string_view frame) {
  auto size = launch_frame_size(frame);
  if (!size) return std::unexpected(size.error());
  // The inner optional is empty for fewer than four bytes, so it is tested before it is read.
  if (!*size || frame.size() < **size) return std::unexpected("truncated launch message");
  if (frame.size() > **size) return std::unexpected("trailing bytes after launch message");
  return decode_launch_body(frame.substr(kLaunchHeaderSize));
}

}  // namespace platform::gtk
