/*
 * Reads and changes the settings record shared through SettingsState. Both functions work under
 * its lock, but a poisoned lock is fatal for reading, which has no way to return an error, and an
 * ordinary error for changing.
 */
#include "src/commands/settings_commands.h"

#include "platform/core/fatal.h"
#include "platform/log/log.h"
#include "platform/facilities/autostart.h"
#include "src/lib/log_targets.h"
#include "src/settings/settings_store.h"

namespace halvoran {
DesktopSettings get_desktop_settings(SettingsState& state) {
  DesktopSettings copy;
  {
    auto guard = state.settings.lock();
    if (guard.poisoned()) platform::fatal("settings lock");
    // Copied while locked, so the caller gets a consistent record and holds no lock afterwards.
    copy = *guard;
  }
  return copy;
}

std::expected<void, std::string> set_desktop_setting(platform::AppHandle& app, SettingsState& state,
                                                     std::string_view key, bool value) {
  auto guard = state.settings.lock();
  if (guard.poisoned()) return std::unexpected(std::string("lock"));
  // The pointer leads into the locked record and must not be used after `guard` is gone. An
  // unknown key returns before anything is changed or saved.
  bool* field = setting_field(*guard, key);
  if (!field) {
    HLOG_WARN(log_targets::commands, "set_desktop_setting: отвергнут неизвестный ключ");
    return std::unexpected(std::string("unknown key"));
  }
  *field = value;
  // Saving precedes the switch, and a failed switch does not restore the old value.
  save_settings(app, *guard);
  if (key == "autostart") {
    // Switched under the lock, also when the value did not change.
    const auto& launch = app.state<platform::AutoLaunch>();
    if (auto switched = value ? launch.enable() : launch.disable(); !switched) {
      HLOG_WARN(log_targets::commands, "autostart не переключился: {}", switched.error());
      return std::unexpected(std::string("autostart failed"));
    }
  }
  return {};
}

}  // namespace halvoran
