// Opens a URL or an absolute path with the system's default handler (GIO); a path is opened
// as a file: URI. Errors carry GIO's message.
#pragma once

#include "platform/core/backend.h"

namespace platform::gtk {

class GioOpener final : public Opener {
 public:
  std::expected<void, std::string> open(std::string_view url_or_path) override;
};

}  // namespace platform::gtk
