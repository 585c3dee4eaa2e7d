// The tray menu's handler: turns the activated item ("open", "settings", "check-updates",
// "quit") into its action; other identifiers do nothing. The settings page is the newest route:
// it replaces a link waiting for the start page's hand-over.
#pragma once

#include <string>

#include "platform/core/app_handle.h"

namespace halvoran {

void on_tray_menu_event(platform::AppHandle& app, const std::string& item_id);

}  // namespace halvoran
