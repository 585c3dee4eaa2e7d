// The permission catalogue: its shape, its orders and the core default set it expands to.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "config/manifest_table.h"

namespace halvoran::config {
namespace {

const ManifestTable& table() {
  // Built on first use and then only read, so the tests do not affect each other.
  static const ManifestTable t = build_manifest_table();
  return t;
}

TEST(ManifestTable, IteratesTheSeventeenKeysInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : table()) keys.push_back(key);
  // Byte order puts a prefix before its extensions, so "core" precedes "core:app", and ':' has no
  // special meaning.
  EXPECT_EQ(keys, (std::vector<std::string>{"autostart", "core", "core:app", "core:event", "core:image", "core:menu",
                                            "core:path", "core:resources", "core:tray", "core:webview", "core:window",
                                            "deep-link", "log", "notification", "opener", "updater", "window-state"}));
}

TEST(ManifestTable, PermissionCountsPerManifest) {
  // Commands come as an allow and deny pair, so the counts are even. The opener is the exception:
  // three commands give six entries, and its URL permission makes seven.
  const std::pair<const char*, size_t> expected[] = {
      {"autostart", 6},   {"core", 0},           {"core:app", 30},  {"core:event", 8},     {"core:image", 10},
      {"core:menu", 44},  {"core:path", 16},     {"core:resources", 2}, {"core:tray", 24}, {"core:webview", 36},
      {"core:window", 156}, {"deep-link", 8},    {"log", 2},        {"notification", 32},  {"opener", 7},
      {"updater", 8},     {"window-state", 6}};
  size_t total = 0;
  for (const auto& [key, count] : expected) {
    // at() throws for a missing key, so an absent manifest fails the test as well as a wrong
    // count.
    EXPECT_EQ(table().at(key).permission_table.size(), count) << key;
    total += count;
  }
  // Sums the expected column above, so it guards that list against a mistyped number; the table
  // itself is checked in the loop.
  EXPECT_EQ(total, 395u);
}

TEST(ManifestTable, EveryPermissionFollowsTheTemplateButTheOpenersUrls) {
  for (const auto& [key, manifest] : table()) {
    EXPECT_TRUE(manifest.named_sets.empty()) << key;
    EXPECT_FALSE(manifest.extra_value.has_value()) << key;
    // Must hold before default_set is dereferenced below.
    ASSERT_TRUE(manifest.default_set.has_value()) << key;
    EXPECT_EQ(manifest.default_set->id, "default");
    EXPECT_EQ(manifest.default_set->description, "");
    for (const auto& [id, def] : manifest.permission_table) {
      // The id is stored twice, as the map key and inside the definition, and the two must agree.
      EXPECT_EQ(id, def.id);
      EXPECT_FALSE(def.description.has_value()) << id;
      EXPECT_FALSE(def.scope_deny || def.code_list || def.extra_number) << id;
      // This entry carries a URL scope and no command, so the template does not apply; the next
      // test covers it.
      if (id == "allow-default-urls") continue;
      const bool allow = id.starts_with("allow-");
      // Selects the list the id's prefix promises; the opposite list must be empty, so no
      // permission both allows and denies.
      const auto& named = allow ? def.allow_commands : def.deny_commands;
      ASSERT_EQ(named.size(), 1u) << id;
      EXPECT_TRUE((allow ? def.deny_commands : def.allow_commands).empty()) << id;
      // Command names use underscores and ids use hyphens: "reveal_item_in_dir" becomes
      // "reveal-item-in-dir", and its allowing id is "allow-reveal-item-in-dir".
      std::string kebab = named[0];
      std::replace(kebab.begin(), kebab.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + kebab);
      EXPECT_FALSE(def.scope_allow.has_value()) << id;
    }
  }
}

TEST(ManifestTable, OpenerDefaultUrlsComesFirstAndNamesNoCommand) {
  const PermissionManifest& opener = table().at("opener");
  // The permission table is sorted by id, and "allow-default-urls" comes before "allow-open-url"
  // because 'd' sorts before 'o'.
  const PermissionDef& urls = opener.permission_table.begin()->second;
  EXPECT_EQ(urls.id, "allow-default-urls");
  EXPECT_TRUE(urls.allow_commands.empty());
  EXPECT_TRUE(urls.deny_commands.empty());
  ASSERT_TRUE(urls.scope_allow.has_value());
  // Comparing the serialized text fixes the order of the patterns as well as their content.
  EXPECT_EQ(nlohmann::json(*urls.scope_allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  // Members keep the declared order, so the URL entry is last here although it is first in the
  // sorted table.
  EXPECT_EQ(opener.default_set->members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

TEST(ManifestTable, DefaultSetsKeepTheirDeclaredOrder) {
  // The default set starts with "allow-resolve-directory" while the sorted permission table starts
  // with "allow-basename", which shows that the set was not sorted along with it.
  EXPECT_EQ(table().at("core:path").default_set->members.front(), "allow-resolve-directory");
  EXPECT_EQ(table().at("core:path").permission_table.begin()->first, "allow-basename");
  EXPECT_EQ(table().at("deep-link").default_set->members, std::vector<std::string>{"allow-get-current"});
  // The core set names other manifests' default sets, not permissions; expand_core_default has to
  // follow them to reach commands.
  EXPECT_EQ(table().at("core").default_set->members.front(), "core:path:default");
  // allow- entries sort before deny- entries; "emit" before "emit-to".
  auto it = table().at("core:event").permission_table.begin();
  // The eight entries are four allow and four deny, so the fourth step from the beginning lands on
  // the first deny entry.
  EXPECT_EQ(it->first, "allow-emit");
  EXPECT_EQ(std::next(it)->first, "allow-emit-to");
  EXPECT_EQ(std::next(it, 4)->first, "deny-emit");
}

TEST(ManifestTable, CoreDefaultExpandsToTheNinetyTwoGrantedKeys) {
  const std::vector<std::string> keys = expand_core_default(table());
  ASSERT_EQ(keys.size(), 92u);
  std::map<std::string, int> per_group;
  // Cuts the key at the bar, so "plugin:app|name" counts under "plugin:app".
  for (const std::string& key : keys) per_group[key.substr(0, key.find('|'))]++;
  // The groups add up to 92. Path and event grant every command they have (16 and 8 permissions,
  // halved), while webview grants only 4 of 18 and window 28 of 78.
  EXPECT_EQ(per_group, (std::map<std::string, int>{{"plugin:app", 8}, {"plugin:event", 4}, {"plugin:image", 5},
                                                   {"plugin:menu", 22}, {"plugin:path", 8}, {"plugin:resources", 1},
                                                   {"plugin:tray", 12}, {"plugin:webview", 4}, {"plugin:window", 28}}));
  // These eight are the whole plugin:app group, so the check also fixes where the next group
  // begins.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 8),
            (std::vector<std::string>{"plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name",
                                      "plugin:app|register_listener", "plugin:app|remove_listener",
                                      "plugin:app|supports_multiple_windows", "plugin:app|trellis_version",
                                      "plugin:app|version"}));
  // Has a permission in neither this set nor the grant tables: the capability cases expect this
  // command to be refused even on a local page.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "plugin:window|close"), 0);
  EXPECT_EQ(keys.back(), "plugin:window|title");
}

}  // namespace
}  // namespace halvoran::config
