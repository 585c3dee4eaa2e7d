// The setup hook: once the event loop is ready, in this order: load the settings and register
// SettingsState, create the main window, build the tray (with TrayState and the watchdog),
// decide the start-up update check, subscribe to "deep-link://new-url"; then hand the deep link
// this launch was started with, if any, to the deep-link handler (a route waits for the start
// page's hand-over). A failing window or tray ends the hook with its
// error, and nothing after it runs.
#pragma once

#include <expected>
#include <string>

#include "platform/core/app_handle.h"
#include "src/lib/update_trigger.h"
#include "src/tray/build_tray.h"
#include "src/tray/watchdog.h"
#include "src/updater/update_checks.h"

namespace halvoran {

// The bodies of the background tasks the hook starts: the program's own unless a test puts
// recorders in.
struct StartupTasks {
  WatchdogTask watchdog = [](platform::AppHandle app) { stale_status_watchdog(app); };
  StartupCheck startup_check = &startup_update_check;
};

std::expected<void, std::string> setup(platform::AppHandle& app, const StartupTasks& tasks = {});

}  // namespace halvoran
