// The build target the update exchange names: this build's operating system and architecture;
// the program file records no installer kind, so the kind is "unknown". Given to the updater
// facility when the program registers it.
#pragma once

#include <string>

#include "platform/updater/build_target.h"
#include "src/lib/build_target.h"

namespace halvoran {

inline platform::updater::BuildTarget updater_build_target() {
  return {std::string(kBuildTarget.os), std::string(kBuildTarget.arch), "unknown"};
}

}  // namespace halvoran
