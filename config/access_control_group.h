// The access-control group of the configuration record: the permission state that the shell
// consults for every command a page sends — the plugins' permission catalogue and the resolved
// grant tables (shared with the platform, which checks every call against them).
#pragma once

#include <memory>

#include "config/manifest_table.h"
#include "platform/core/acl.h"

namespace halvoran::config {

struct AccessControlGroup {
  ManifestTable manifest_table;
  std::shared_ptr<const platform::CapabilitySet> capabilities;
};

}  // namespace halvoran::config
