// The command grants of the pages of the main window, resolved ahead of time: the 92 keys of the
// core default set for local content, the remote application origin and the development origin,
// and the six shell commands under their bare names for the two remote origins.
#pragma once

#include <string_view>

#include "platform/core/acl.h"

namespace halvoran::config {

// Plain HTTP on the loopback host name, port 3100: the web application's development server.
inline constexpr std::string_view kDevelopmentOrigin = "http://localhost:3100";

// The six commands of the shell itself, granted to the remote application (they exist for it).
inline constexpr std::string_view kShellCommands[] = {"desktop_info",        "get_desktop_settings",
                                                      "notify_alert",        "open_logs_folder",
                                                      "set_desktop_setting", "update_tray_status"};

// Every pattern is compiled here, one per grant; a window label or origin text that does not
// compile throws ConfigBuildError.
platform::CapabilitySet build_capability_set(std::string_view remote_origin,
                                             std::string_view development_origin = kDevelopmentOrigin);

}  // namespace halvoran::config
