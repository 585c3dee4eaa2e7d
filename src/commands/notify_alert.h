// The alarm notification command: checks the page's title, text and route against fixed limits
// and the route list, honours notifications_enabled, and shows a native notification.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/core/app_handle.h"
#include "src/settings/settings_state.h"

namespace halvoran {

// "/alerts", "/stations", "/settings", or "/stations/" and a station identifier; exact.
bool is_alert_route(std::string_view route);

// Errors: "bad payload" (title empty or over 120 characters, body over 400), "bad route",
// "notify failed". Characters are Unicode scalar values.
std::expected<void, std::string> notify_alert(platform::AppHandle& app, SettingsState& state,
                                              std::string title, std::string body,
                                              std::string route);

}  // namespace halvoran
