// The two settings commands: read the whole DesktopSettings record, and change one setting by
// its key (saved at once; "autostart" also switches start at login).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/core/app_handle.h"
#include "src/settings/desktop_settings.h"
#include "src/settings/settings_state.h"

namespace halvoran {

// A copy of the record; a poisoned settings lock ends the program ("settings lock").
DesktopSettings get_desktop_settings(SettingsState& state);

// Errors: "lock" (poisoned), "unknown key", "autostart failed". The lock is held across the
// save and the start-at-login switch.
std::expected<void, std::string> set_desktop_setting(platform::AppHandle& app, SettingsState& state,
                                                     std::string_view key, bool value);

}  // namespace halvoran
