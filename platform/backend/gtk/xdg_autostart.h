// Start at login on freedesktop systems: an XDG autostart entry "<name>.desktop" in the user's
// autostart folder (<config home>/autostart). Enabling writes the entry (name, icon, the
// executable as TryExec and with its arguments as Exec), disabling removes it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/backend.h"

namespace platform::gtk {

// One argument of an Exec key, quoted by the Desktop Entry rules and escaped as a string value.
std::string desktop_exec_argument(std::string_view arg);

// The whole entry text for `entry`.
std::string autostart_entry_text(const AutostartEntry& entry);

class XdgAutostart final : public Autostart {
 public:
  explicit XdgAutostart(Paths& paths) : paths_(paths) {}

  std::expected<void, std::string> enable(const AutostartEntry& entry) override;
  std::expected<void, std::string> disable(std::string_view name) override;
  std::expected<bool, std::string> is_enabled(std::string_view name) override;

 private:
  std::expected<std::filesystem::path, std::string> entry_path(std::string_view name);

  Paths& paths_;
};

}  // namespace platform::gtk
