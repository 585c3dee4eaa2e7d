// The update checks the shell starts: the start-up check (when the settings ask for it, told
// whether to install a found update at once) and the manual check (tray menu, deep link).
// Both are meant to run as tasks: callers hand them to spawn_task with their own handle copy.
#pragma once

#include "platform/core/app_handle.h"

namespace halvoran {

void startup_update_check(platform::AppHandle app, bool auto_download);
void manual_update_check(platform::AppHandle app);

}  // namespace halvoran
