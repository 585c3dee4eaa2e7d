/*
 * Builds the keys from most to least specific: "linux", "x86_64" and "deb" give
 * "linux-x86_64-deb", then "linux-x86_64".
 */
#include "platform/updater/build_target.h"

namespace platform::updater {

std::vector<std::string> platform_keys(const BuildTarget& build) {
  std::vector<std::string> keys;
  const std::string os_arch = build.target + "-" + build.arch;
  if (build.bundle_type != "unknown") keys.push_back(os_arch + "-" + build.bundle_type);
  keys.push_back(os_arch);
  return keys;
}

}  // namespace platform::updater
