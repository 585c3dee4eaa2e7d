/*
 * Both checks latch one flag, so after a refusal every later piece is refused too.
 */
#include "platform/updater/capped_body.h"

#include <fmt/format.h>

namespace platform::updater {

bool CappedBody::expect(std::optional<uint64_t> length) {
  too_long_ = too_long_ || (length && *length > cap_);
  return !too_long_;
}

bool CappedBody::append(std::string_view chunk) {
  // Cannot wrap, as the text never outgrows the cap: with 8 of 10 bytes held, 2 more fit.
  too_long_ = too_long_ || chunk.size() > cap_ - text_.size();
  if (!too_long_) text_.append(chunk);
  return !too_long_;
}

std::string CappedBody::too_long_text() const {
  return fmt::format("the update response is longer than {} bytes", cap_);
}

}  // namespace platform::updater
