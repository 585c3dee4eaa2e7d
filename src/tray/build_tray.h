// The tray: the menu (Открыть Halvoran / status / alerts / Проверить обновления / Настройки… /
// Выйти из Halvoran, two separators), the icon "halvoran-tray" with the tray image and the
// menu handler, then TrayState and the stale-data watchdog task.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/app_handle.h"

namespace halvoran {

inline constexpr std::string_view kTrayId = "halvoran-tray";

// The task body of the watchdog, given its own handle copy.
using WatchdogTask = std::function<void(platform::AppHandle)>;

// The first failing step's error (an item or the icon); on failure no TrayState is registered
// and no task is started.
std::expected<void, std::string> build_tray(platform::AppHandle& app, WatchdogTask watchdog);

}  // namespace halvoran
