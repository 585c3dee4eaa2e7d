// The start-up update-check decision: once, from the settings' auto_check_updates and
// auto_download_updates (a poisoned settings lock counts as the defaults: check, no download),
// start the start-up check as a detached task, or nothing.
#pragma once

#include <functional>

#include "platform/core/app_handle.h"

namespace halvoran {

// The task body that runs the check: the handle copy it owns, and whether to install at once.
using StartupCheck = std::function<void(platform::AppHandle, bool auto_download)>;

void trigger_startup_update_check(platform::AppHandle& app, StartupCheck check);

}  // namespace halvoran
