// The program's grant tables and the page-command check that runs on them.
#include <gtest/gtest.h>

#include "config/capability_tables.h"
#include "config/config_build_error.h"
#include "config/manifest_table.h"

namespace halvoran::config {
namespace {

// Given to build_capability_set and also expected back unchanged as the source of the third grant.
constexpr std::string_view kRemote = "https://app.halvoran.com";

const platform::CapabilitySet& tables() {
  // Built once on first use and shared by the tests; check depends on getting the same object each
  // time, because it subtracts addresses inside it.
  static const platform::CapabilitySet set = build_capability_set(kRemote);
  return set;
}

// The grant numbers (1-based, table order) that admit the call; empty when refused.
std::vector<int> check(std::string_view key, std::string_view window, std::string_view webview,
                       std::string_view page) {
  // The word "local" stands for the program's own page; any other text is parsed as a URL, and one
  // that does not parse makes value() throw and fails the test.
  platform::CallingPage calling{.local = page == "local"};
  if (!calling.local) calling.url = std::make_shared<const platform::url::Url>(platform::url::Url::parse(page).value());
  std::vector<int> numbers;
  // find_grants yields pointers into the key's own vector, so the distance from its first element
  // is the index: the third grant gives 2 + 1 = 3. A key without grants never reaches at(), which
  // would throw for it.
  for (const platform::CommandGrant* grant : platform::find_grants(tables(), key, window, webview, calling))
    numbers.push_back(static_cast<int>(grant - tables().grant_table.at(std::string(key)).data()) + 1);
  return numbers;
}

TEST(CapabilityTables, HoldsTheCoreDefaultKeysAndTheSixShellCommands) {
  // The 92 keys of the core default set plus the six shell commands.
  EXPECT_EQ(tables().grant_table.size(), 98u);
  EXPECT_TRUE(tables().denial_table.empty());
  EXPECT_TRUE(tables().scope_table.empty());
  EXPECT_TRUE(tables().plugin_scope_table.empty());
  EXPECT_FALSE(tables().app_manifest_present);
  // Covers the core keys only. The shell commands have another layout: in the cases below the
  // remote page is admitted by their grant 1 and localhost by grant 2.
  for (const std::string& key : expand_core_default(build_manifest_table())) {
    const auto& grants = tables().grant_table.at(key);
    // Stops the test here on a wrong count, as the indexes below would otherwise run past the
    // vector.
    ASSERT_EQ(grants.size(), 4u) << key;
    EXPECT_TRUE(std::holds_alternative<platform::LocalContext>(grants[0].context));
    EXPECT_TRUE(std::holds_alternative<platform::LocalContext>(grants[1].context));
    EXPECT_EQ(std::get<platform::OriginPattern>(grants[2].context).source, kRemote);
    EXPECT_EQ(std::get<platform::OriginPattern>(grants[3].context).source, "http://localhost:3100");
    for (const auto& grant : grants) {
      ASSERT_EQ(grant.window_patterns.size(), 1u);
      EXPECT_EQ(grant.window_patterns[0].source(), "main");
      // No webview pattern means the window pattern alone decides, which is why webview "second"
      // is still admitted below.
      EXPECT_TRUE(grant.webview_patterns.empty());
      EXPECT_FALSE(grant.scope_ref.has_value());
    }
  }
}

// One call and the grant numbers expected to admit it; an empty list means refusal.
struct Case {
  const char* key;
  const char* window;
  const char* webview;
  const char* page;
  std::vector<int> grants;
};

TEST(CapabilityTables, FindGrantsFollowsContextAndWindow) {
  const Case cases[] = {
      {"plugin:window|title", "main", "main", "local", {1, 2}},
      {"plugin:window|title", "main", "main", "https://app.halvoran.com/stations/abc-1?x=1#top", {3}},
      {"plugin:window|title", "main", "main", "https://app.halvoran.com:443/", {3}},
      {"plugin:window|title", "main", "main", "https://app.halvoran.com:8443/", {}},
      {"plugin:window|title", "main", "main", "http://app.halvoran.com/", {}},
      {"plugin:window|title", "main", "main", "https://evil.example/", {}},
      {"plugin:window|title", "main", "main", "https://sub.app.halvoran.com/", {}},
      {"plugin:window|title", "main", "main", "http://localhost:3100/any/path", {4}},
      {"plugin:window|title", "main", "main", "http://localhost:3101/", {}},
      {"plugin:window|title", "main", "main", "https://localhost:3100/", {}},
      {"plugin:window|title", "main", "main", "http://127.0.0.1:3100/", {}},
      {"plugin:window|title", "Main", "main", "local", {}},
      {"plugin:window|title", "other", "main", "local", {}},
      {"plugin:window|title", "main", "second", "local", {1, 2}},
      {"plugin:window|close", "main", "main", "local", {}},
      {"plugin:notification|notify", "main", "main", "https://app.halvoran.com/", {}},
      {"plugin:opener|open_url", "main", "main", "local", {}},
      {"update_tray_status", "main", "main", "https://app.halvoran.com/", {1}},
      {"desktop_info", "main", "main", "http://localhost:3100/", {2}},
      {"notify_alert", "main", "main", "https://evil.example/", {}},
      {"notify_alert", "Main", "main", "https://app.halvoran.com/", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check(c.key, c.window, c.webview, c.page), c.grants) << c.key << " " << c.window << " " << c.page;
}

TEST(CapabilityTables, RefusalNamesTheKeyAsSent) {
  EXPECT_EQ(platform::acl_refusal_text("plugin:window|title"), "Command plugin:window|title not allowed by ACL");
}

TEST(CapabilityTables, AnOriginThatDoesNotCompileEndsTheBuild) {
  EXPECT_THROW(build_capability_set("not an origin"), ConfigBuildError);
  // The first origin is valid here, so the exception must come from the second argument.
  EXPECT_THROW(build_capability_set(kRemote, "//no-scheme"), ConfigBuildError);
}

}  // namespace
}  // namespace halvoran::config
