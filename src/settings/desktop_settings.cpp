/*
 * Pairs key names with record fields by position; the JSON form goes through the same lookup.
 */
#include "src/settings/desktop_settings.h"

namespace halvoran {

bool* setting_field(DesktopSettings& s, std::string_view key) {
  return const_cast<bool*>(setting_field(static_cast<const DesktopSettings&>(s), key));
}

const bool* setting_field(const DesktopSettings& s, std::string_view key) {
  // Must keep the order of kSettingKeys: "close_to_tray" is key 1, so fields[1] has to be its
  // address.
  const std::array<const bool*, 7> fields = {
      &s.autostart,          &s.close_to_tray,         &s.notifications_enabled, &s.notification_sound,
      &s.auto_check_updates, &s.auto_download_updates, &s.first_close_hint_shown,
  };
  for (size_t i = 0; i < kSettingKeys.size(); ++i) {
    if (kSettingKeys[i] == key) return fields[i];
  }
  return nullptr;
}

nlohmann::ordered_json to_json(const DesktopSettings& s) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // No null check is needed, as each key comes from the table being searched.
  for (std::string_view key : kSettingKeys) out[std::string(key)] = *setting_field(s, key);
  return out;
}

}  // namespace halvoran
