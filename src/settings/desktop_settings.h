// DesktopSettings: the user's seven desktop preferences, their key names in declared order,
// access to a field by its key, and the record's compact JSON form (keys in declared order).
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace halvoran {

struct DesktopSettings {
  bool autostart = false;
  bool close_to_tray = true;
  bool notifications_enabled = true;
  bool notification_sound = true;
  bool auto_check_updates = true;
  bool auto_download_updates = false;
  bool first_close_hint_shown = false;

  bool operator==(const DesktopSettings&) const = default;
};

// The seven keys, in declared order: the order of the written file and of the array form.
inline constexpr std::array<std::string_view, 7> kSettingKeys = {
    "autostart",          "close_to_tray",         "notifications_enabled", "notification_sound",
    "auto_check_updates", "auto_download_updates", "first_close_hint_shown",
};

// The field named by `key` (compared exactly), or nullptr when no field has that name.
bool* setting_field(DesktopSettings& settings, std::string_view key);
const bool* setting_field(const DesktopSettings& settings, std::string_view key);

// The record as a JSON object with the seven keys in declared order.
nlohmann::ordered_json to_json(const DesktopSettings& settings);

}  // namespace halvoran
