// A response body gathered in memory up to a cap, as the manifest exchange reads it: refused
// as soon as its announced length or the bytes that arrived go past the cap, so no more than
// the cap is ever held. The refusal reads "the update response is longer than <cap> bytes".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::updater {

class CappedBody {
 public:
  explicit CappedBody(size_t cap) : cap_(cap) {}

  // The announced length (a parsed Content-Length); false when it is past the cap.
  bool expect(std::optional<uint64_t> length);
  // One received piece; false when the body would go past the cap (the piece is dropped).
  bool append(std::string_view chunk);

  bool too_long() const { return too_long_; }
  std::string too_long_text() const;
  const std::string& text() const { return text_; }

 private:
  size_t cap_;
  bool too_long_ = false;
  std::string text_;
};

}  // namespace platform::updater
