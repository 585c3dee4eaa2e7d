// The update checks the shell starts: the start-up check (when the settings ask for it, told
// whether to install a found update at once) and the manual check (tray menu, deep link).
// The start-up check logs its outcome at info level and installs a found update or announces
// it in a notification; the manual check notifies "up to date" or "check failed", or installs a
// found update at once. Each builds its own updater and blocks until it is done, so both are
// meant to run as tasks: callers hand them to spawn_task with their own handle copy.
#pragma once

#include "platform/core/app_handle.h"

namespace halvoran {

void startup_update_check(platform::AppHandle app, bool auto_download);
void manual_update_check(platform::AppHandle app);

}  // namespace halvoran
