// The build target's values that the update exchange uses: operating-system name ("windows"),
// architecture ("x86_64") and installer kind ("msi", "nsis", "deb", "rpm", "appimage" or
// "unknown"), and the manifest platform keys made from them, in the order they are tried.
#pragma once

#include <string>
#include <vector>

namespace platform::updater {

struct BuildTarget {
  std::string target;
  std::string arch;
  std::string bundle_type;
};

// "{target}-{arch}-{bundle_type}" (left out when the kind is "unknown"), then "{target}-{arch}".
std::vector<std::string> platform_keys(const BuildTarget& build);

}  // namespace platform::updater
