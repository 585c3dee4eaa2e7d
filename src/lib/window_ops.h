// Operations on the main window "main": bring it forward, and open a route of the remote web
// application in it. Both look the window up on every call and do nothing when it is missing.
#pragma once

#include <string_view>

#include "platform/core/app_handle.h"

namespace halvoran {

// Show, unminimize and focus the main window; each request is made whatever the one before it
// returned, and failures are dropped.
void show_main_window(platform::AppHandle& app);

// Load the remote application origin followed directly by `route` in the main window. A text
// that does not parse is dropped; a failed navigation is logged as a warning naming the route.
void navigate_main(platform::AppHandle& app, std::string_view route);

}  // namespace halvoran
