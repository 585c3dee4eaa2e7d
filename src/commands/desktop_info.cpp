/*
 * Builds the JSON answer from the build target and version; the ordered type keeps members in
 * insertion order.
 */
#include "src/commands/desktop_info.h"

namespace halvoran {

nlohmann::ordered_json desktop_info(const BuildTarget& target, std::string_view version) {
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  info["platform"] = target.os;
  info["arch"] = target.arch;
  info["version"] = version;
  return info;
}

}  // namespace halvoran
