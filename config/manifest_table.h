// The permission catalogue of the plugins in use: 17 manifests, one per core command group,
// one for the core itself and one per facility that offers commands to pages. Built once with
// the configuration; nothing looks a permission up at run time (the grant tables decide).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvoran::config {

struct PermissionDef {
  std::string id;
  std::optional<std::string> description;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<uint8_t>> code_list;
  std::optional<uint64_t> extra_number;
};

struct PermissionSetDef {
  std::string id;
  std::string description;           // present and empty in every set of this build
  std::vector<std::string> members;  // declared order; "other-manifest:set" names another manifest's set
};

struct PermissionManifest {
  std::optional<PermissionSetDef> default_set;
  std::map<std::string, PermissionDef> permission_table;  // ascending byte order of identifier
  std::map<std::string, PermissionSetDef> named_sets;
  std::optional<nlohmann::json> extra_value;
};

using ManifestTable = std::map<std::string, PermissionManifest>;

ManifestTable build_manifest_table();

// The command keys ("plugin:<group>|<command>") that the core default set grants, in ascending
// byte order, derived by expanding "core" → its member sets → their allow-commands.
std::vector<std::string> expand_core_default(const ManifestTable& table);

}  // namespace halvoran::config
