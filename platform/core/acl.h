// Access control for page commands: the capability tables (built elsewhere, read-only here) and
// `find_grants`, the check the IPC bridge runs for every call: denials first, then the key's
// grants in table order whose context fits the calling page and whose webview patterns (else
// window patterns) match the labels.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/url/url.h"
#include "platform/url/url_pattern.h"
#include "platform/util/glob.h"

namespace platform {

// A grant for pages that the platform serves itself.
struct LocalContext {};

// A grant for remote pages whose full URL matches `pattern`; `source` is the origin text as
// written.
struct OriginPattern {
  std::string source;
  url::UrlPattern pattern;
};

struct CommandGrant {
  std::variant<LocalContext, OriginPattern> context;
  std::vector<util::GlobPattern> window_patterns;
  std::vector<util::GlobPattern> webview_patterns;
  std::optional<uint64_t> scope_ref;
};

struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct CapabilitySet {
  std::map<std::string, std::vector<CommandGrant>> grant_table;
  std::map<std::string, std::vector<CommandGrant>> denial_table;
  std::map<uint64_t, Scope> scope_table;
  std::map<std::string, Scope> plugin_scope_table;
  // The application declares a permission manifest for its own (bare) commands: then those are
  // checked from local content too.
  bool app_manifest_present = false;
};

// The page a call came from, as the native layer saw it. The URL is shared: every call from the
// same page carries it without a copy.
struct CallingPage {
  bool local = false;
  std::shared_ptr<const url::Url> url;
};

// The grants of `key` that admit a call from `page` in the given window/webview, in table order;
// empty when none does (or the key is denied).
std::vector<const CommandGrant*> find_grants(const CapabilitySet& set, std::string_view key,
                                             std::string_view window_label,
                                             std::string_view webview_label,
                                             const CallingPage& page);

// "Command {} not allowed by ACL" with the key as the page sent it.
std::string acl_refusal_text(std::string_view key);

}  // namespace platform
