#include <gtest/gtest.h>

#include "tests/shell_reactions/shell_fixture.h"

namespace halvoran::testing {
namespace {

using Lines = std::vector<std::string>;

struct NavCase {
  std::string target;
  bool allowed;
  std::string opened;  // the text handed to the system opener; empty: nothing
  Lines log;
};

Lines to_system(std::string_view scheme_and_host) {
  return {"[halvoran_desktop_lib][INFO] nav → системный обработчик: " + std::string(scheme_and_host)};
}
Lines blocked(std::string_view scheme) {
  return {"[halvoran_desktop_lib][WARN] nav заблокирована: схема " + std::string(scheme)};
}

class NavigationPolicyTest : public ShellTest {};

TEST_F(NavigationPolicyTest, DecisionTable) {
  const std::vector<NavCase> cases = {
      // the platform's local pages and "about"
      {"about:blank", true, "", {}},
      {"about:srcdoc", true, "", {}},
      {"trellis://localhost/index.html", true, "", {}},
      {"TRELLIS://localhost/index.html?x#y", true, "", {}},
      // the remote application origin, however written
      {"https://app.halvoran.com/stations/a?x=1#top", true, "", {}},
      {"https://app.halvoran.com", true, "", {}},
      {"HTTPS://APP.HALVORAN.COM/Alerts", true, "", {}},
      {"https://user:secret@app.halvoran.com/", true, "", {}},
      {"https://app.halvoran.com:443/settings", true, "", {}},
      {"https://app.halvoran.com./", false, "https://app.halvoran.com./", to_system("https://app.halvoran.com.")},
      // the same host elsewhere, subdomains, other sites
      {"http://app.halvoran.com/", false, "http://app.halvoran.com/", to_system("http://app.halvoran.com")},
      {"http://app.halvoran.com:443/", false, "http://app.halvoran.com:443/", to_system("http://app.halvoran.com")},
      {"https://app.halvoran.com:8443/x", false, "https://app.halvoran.com:8443/x", to_system("https://app.halvoran.com")},
      {"https://www.app.halvoran.com/", false, "https://www.app.halvoran.com/", to_system("https://www.app.halvoran.com")},
      {"https://halvoran.com/", false, "https://halvoran.com/", to_system("https://halvoran.com")},
      {"https://Example.COM/docs/a?q=1#s", false, "https://example.com/docs/a?q=1#s", to_system("https://example.com")},
      {"https://app.halvoran.com@evil.example/", false, "https://app.halvoran.com@evil.example/", to_system("https://evil.example")},
      // the web application's development server is an ordinary web site here
      {"http://localhost:3100/", false, "http://localhost:3100/", to_system("http://localhost")},
      {"https://localhost/", false, "https://localhost/", to_system("https://localhost")},
      // mail and telephone
      {"mailto:support@halvoran.com?subject=Hi", false, "mailto:support@halvoran.com?subject=Hi", to_system("mailto://")},
      {"MAILTO:a@b.c", false, "mailto:a@b.c", to_system("mailto://")},
      {"tel:+380441234567", false, "tel:+380441234567", to_system("tel://")},
      // everything else, also schemes that only begin like an allowed one
      {"ftp://files.example/a", false, "", blocked("ftp")},
      {"file:///etc/passwd", false, "", blocked("file")},
      {"data:text/html,<b>x</b>", false, "", blocked("data")},
      {"blob:https://app.halvoran.com/0b5c", false, "", blocked("blob")},
      {"javascript:alert(1)", false, "", blocked("javascript")},
      {"slack://open", false, "", blocked("slack")},
      {"halvoran://alerts", false, "", blocked("halvoran")},
      {"https2://app.halvoran.com/", false, "", blocked("https2")},
      {"httpss://app.halvoran.com/", false, "", blocked("httpss")},
      {"mailtos:a@b.c", false, "", blocked("mailtos")},
      {"telnet://host", false, "", blocked("telnet")},
      {"ws://app.halvoran.com/", false, "", blocked("ws")},
      {"wss://app.halvoran.com/", false, "", blocked("wss")},
  };
  for (const NavCase& c : cases) {
    log_mark();
    auto before = backend().opened();
    auto decision = backend().attempt_navigation("main", c.target);
    ASSERT_TRUE(decision.has_value()) << c.target;
    EXPECT_EQ(*decision, c.allowed) << c.target;
    auto after = backend().opened();
    Lines opened(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
    EXPECT_EQ(opened, c.opened.empty() ? Lines{} : Lines{c.opened}) << c.target;
    EXPECT_EQ(logged(), c.log) << c.target;
  }
}

TEST_F(NavigationPolicyTest, AFailedOpenerIsLoggedAndTheWindowStays) {
  auto page = main_window()->url();
  backend().fail_opener("no default browser");
  EXPECT_EQ(backend().attempt_navigation("main", "https://example.com/x"), false);
  Lines expected = to_system("https://example.com");
  expected.push_back("[halvoran_desktop_lib][WARN] не открылся внешний обработчик: no default browser");
  EXPECT_EQ(logged(), expected);
  EXPECT_EQ(main_window()->url(), page);
}

TEST_F(NavigationPolicyTest, AnAllowedTargetIsLoadedAndAHandedOverOneIsNot) {
  ASSERT_EQ(backend().attempt_navigation("main", "https://app.halvoran.com/alerts"), true);
  EXPECT_EQ(main_window()->url().value().href(), "https://app.halvoran.com/alerts");
  ASSERT_EQ(backend().attempt_navigation("main", "https://example.com/"), false);
  EXPECT_EQ(main_window()->url().value().href(), "https://app.halvoran.com/alerts");
}

}  // namespace
}  // namespace halvoran::testing
