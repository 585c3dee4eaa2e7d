/*
 * Decides which grants admit a page's command. A denial of the key ends the search at once;
 * otherwise each grant of the key must fit both the page's context and one of its labels. The text
 * for a refused call is made here too.
 */
#include "platform/core/acl.h"

#include <fmt/format.h>

namespace platform {

namespace {

bool context_fits(const CommandGrant& grant, const CallingPage& page) {
  if (std::holds_alternative<LocalContext>(grant.context)) return page.local;
  // A local page is not covered by a remote grant, even if its URL would match.
  if (page.local || !page.url) return false;
  return std::get<OriginPattern>(grant.context).pattern.test(*page.url);
}

bool any_matches(const std::vector<util::GlobPattern>& patterns, std::string_view label) {
  for (const auto& pattern : patterns) {
    if (pattern.matches(label)) return true;
  }
  return false;
}

bool labels_fit(const CommandGrant& grant, std::string_view window_label,
                std::string_view webview_label) {
  // Either label is enough; an empty pattern list matches nothing.
  return any_matches(grant.webview_patterns, webview_label) ||
         any_matches(grant.window_patterns, window_label);
}

}  // namespace

std::vector<const CommandGrant*> find_grants(const CapabilitySet& set, std::string_view key,
                                             std::string_view window_label,
                                             std::string_view webview_label,
                                             const CallingPage& page) {
  std::vector<const CommandGrant*> found;
  // The key's presence alone denies it: contexts and patterns of denials are not looked at.
  if (set.denial_table.find(std::string(key)) != set.denial_table.end()) return found;
  auto grants = set.grant_table.find(std::string(key));
  if (grants == set.grant_table.end()) return found;
  for (const CommandGrant& grant : grants->second) {
    if (context_fits(grant, page) && labels_fit(grant, window_label, webview_label)) {
      // Points into the set, so the result is valid only while the set's grants stay unchanged.
      found.push_back(&grant);
    }
  }
  return found;
}

std::string acl_refusal_text(std::string_view key) {
  return fmt::format("Command {} not allowed by ACL", key);
}

}  // namespace platform
