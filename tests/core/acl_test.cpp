// find_grants on a small hand-made table: denials first, grants in table order, the page's
// context, webview patterns before window patterns.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_test_support.h"

namespace {

using platform::CallingPage;

// A page of the app itself: the flag marks it as local and the URL uses the app's own scheme. A
// URL that does not parse makes value() throw, so a typing error in a test cannot pass unseen.
CallingPage local() {
  return CallingPage{true, std::make_shared<const platform::url::Url>(
                              platform::url::Url::parse("trellis://localhost/index.html").value())};
}
CallingPage remote(const char* url) {
  return CallingPage{false, std::make_shared<const platform::url::Url>(platform::url::Url::parse(url).value())};
}

// The order within each list matters, because the cases name grants by index: for the title key, 0
// and 1 are local, 2 and 3 remote. The version key has the same entry as grant and as denial.
platform::CapabilitySet table() {
  using core_test::local_grant;
  using core_test::remote_grant;
  platform::CapabilitySet set;
  set.grant_table["plugin:window|title"] = {local_grant(), local_grant(), remote_grant("https://app.example.com"),
                                           remote_grant("http://localhost:3100")};
  set.grant_table["plugin:app|version"] = {local_grant()};
  set.denial_table["plugin:app|version"] = {local_grant()};
  auto inner = local_grant("other");
  // This grant has a window pattern and a webview pattern, and either is enough: webview "inner-1"
  // in window "main" matches, as does webview "main" in window "other", while "main" in "main"
  // matches neither.
  inner.webview_patterns = {platform::util::GlobPattern::compile("inner-*").value()};
  set.grant_table["plugin:webview|size"] = {inner};
  return set;
}

struct Case {
  const char* key;
  const char* window;
  const char* webview;
  CallingPage page;
  std::vector<size_t> grants;  // indices into the key's list
};

TEST(FindGrants, FollowsTheRule) {
  const platform::CapabilitySet set = table();
  const Case cases[] = {
      {"plugin:window|title", "main", "main", local(), {0, 1}},
      {"plugin:window|title", "main", "main", remote("https://app.example.com/stations/a?x=1#y"), {2}},
      {"plugin:window|title", "main", "main", remote("https://app.example.com:443/"), {2}},
      {"plugin:window|title", "main", "main", remote("https://app.example.com:8443/"), {}},
      {"plugin:window|title", "main", "main", remote("http://app.example.com/"), {}},
      {"plugin:window|title", "main", "main", remote("https://evil.example.com/"), {}},
      {"plugin:window|title", "main", "main", remote("http://localhost:3100/any/path"), {3}},
      {"plugin:window|title", "main", "main", remote("http://localhost:3101/"), {}},
      {"plugin:window|title", "main", "main", remote("http://127.0.0.1:3100/"), {}},
      {"plugin:window|title", "Main", "Main", local(), {}},
      {"plugin:window|title", "main", "second", local(), {0, 1}},
      {"plugin:window|title", "main", "main", CallingPage{false, nullptr}, {}},
      {"plugin:window|close", "main", "main", local(), {}},
      {"plugin:app|version", "main", "main", local(), {}},
      {"plugin:webview|size", "main", "inner-1", local(), {0}},
      {"plugin:webview|size", "other", "main", local(), {0}},
      {"plugin:webview|size", "main", "main", local(), {}},
  };
  for (const Case& c : cases) {
    auto found = platform::find_grants(set, c.key, c.window, c.webview, c.page);
    std::vector<size_t> indices;
    // The results point into the set's own vectors, so subtracting the start of the list gives the
    // index. The look-up with at() runs just for grants that were found, so the key missing from
    // the table does not throw here.
    for (const auto* grant : found) indices.push_back(static_cast<size_t>(grant - set.grant_table.at(c.key).data()));
    // Comparing whole lists makes order and repeats count, so {0, 1} also proves that both
    // matching grants are returned in table order.
    EXPECT_EQ(indices, c.grants) << c.key << " " << c.window << "/" << c.webview << " "
                                 << (c.page.url ? c.page.url->href() : "no url");
  }
}

TEST(FindGrants, RefusalText) {
  EXPECT_EQ(platform::acl_refusal_text("plugin:window|title"), "Command plugin:window|title not allowed by ACL");
}

}  // namespace
