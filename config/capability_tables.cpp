#include "config/capability_tables.h"

#include "config/config_build_error.h"
#include "config/manifest_table.h"

namespace halvoran::config {
namespace {

constexpr std::string_view kMainWindow = "main";

std::vector<platform::util::GlobPattern> window_pattern(std::string_view label) {
  auto glob = platform::util::GlobPattern::compile(label);
  if (!glob) throw ConfigBuildError(glob.error());
  return {std::move(*glob)};
}

platform::CommandGrant local_grant() {
  platform::CommandGrant grant;
  grant.context = platform::LocalContext{};
  grant.window_patterns = window_pattern(kMainWindow);
  return grant;
}

platform::CommandGrant remote_grant(std::string_view origin) {
  auto pattern = platform::url::UrlPattern::compile_origin(origin);
  if (!pattern) throw ConfigBuildError(pattern.error());
  platform::CommandGrant grant;
  grant.context = platform::OriginPattern{std::string(origin), std::move(*pattern)};
  grant.window_patterns = window_pattern(kMainWindow);
  return grant;
}

}  // namespace

// The table has 98 keys: the 92 of the core default set, each with four grants (local content
// twice, as two capability declarations resolve to, then the remote and the development
// origin), and the six shell commands with the two remote grants only. Local content reaches the
// shell commands unchecked anyway (no manifest is declared for them).
platform::CapabilitySet build_capability_set(std::string_view remote_origin, std::string_view development_origin) {
  platform::CapabilitySet set;
  for (const std::string& key : expand_core_default(build_manifest_table())) {
    std::vector<platform::CommandGrant> grants;
    grants.reserve(4);
    grants.push_back(local_grant());
    grants.push_back(local_grant());
    grants.push_back(remote_grant(remote_origin));
    grants.push_back(remote_grant(development_origin));
    set.grant_table.insert_or_assign(key, std::move(grants));
  }
  for (std::string_view command : kShellCommands) {
    std::vector<platform::CommandGrant> grants;
    grants.push_back(remote_grant(remote_origin));
    grants.push_back(remote_grant(development_origin));
    set.grant_table.insert_or_assign(std::string(command), std::move(grants));
  }
  set.app_manifest_present = false;
  return set;
}

}  // namespace halvoran::config
