// The main window "main": the local start page index.html, title "Halvoran", 1440x900 with a
// 1000x640 minimum, the navigation policy, the way back to the start page when the remote
// application cannot be reached, and the initialization script that publishes
// __HALVORAN_DESKTOP__ (frozen) and __HALVORAN_TARGET__ and keeps new-window requests
// (window.open, target="_blank" links) in the main window through __TRELLIS__.navigate, so the
// policy decides a foreign target before the window requests it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/core/app_handle.h"

namespace halvoran {

inline constexpr std::string_view kMainWindowLabel = "main";
// The local start page, as the window first opens it.
inline constexpr std::string_view kStartPage = "index.html";

// The initialization script with the three values inserted as they are (no escaping).
std::string render_init_script(std::string_view os, std::string_view arch,
                               std::string_view remote_origin);

// Builds the main window; the platform's error when any part of the build fails.
std::expected<void, std::string> create_main_window(platform::AppHandle& app);

}  // namespace halvoran
