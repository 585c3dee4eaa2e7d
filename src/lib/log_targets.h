// The log target of each of the program's modules: the module path that its records carry.
#pragma once

#include <string_view>

namespace halvoran::log_targets {

inline constexpr std::string_view lib = "halvoran_desktop_lib";
inline constexpr std::string_view settings = "halvoran_desktop_lib::settings";
inline constexpr std::string_view tray = "halvoran_desktop_lib::tray";
inline constexpr std::string_view commands = "halvoran_desktop_lib::commands";
inline constexpr std::string_view updater = "halvoran_desktop_lib::updater";

}  // namespace halvoran::log_targets
