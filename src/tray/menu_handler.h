// The tray menu's handler: turns the activated item ("open", "settings", "check-updates",
// "quit") into its action; other identifiers do nothing.
#pragma once

#include <string>

#include "platform/core/app_handle.h"

namespace halvoran {

void on_tray_menu_event(platform::AppHandle& app, const std::string& item_id);

}  // namespace halvoran
