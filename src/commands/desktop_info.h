// DesktopInfo: what the program tells the page about itself (operating system, architecture,
// version), as the compact JSON object {"platform":..,"arch":..,"version":..}.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "src/lib/build_target.h"

namespace halvoran {

nlohmann::ordered_json desktop_info(const BuildTarget& target, std::string_view version);

}  // namespace halvoran
