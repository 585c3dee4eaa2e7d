/*
 * Calls show_main_window and navigate_main on an application from the shared fixture, then
 * compares the operations its window recorded, in order, with an exact list. Window state, URL and
 * captured log lines are checked beside that list, so a test sees both what was attempted and what
 * was reported. Failures are armed on the window before the call under test, because the recorder
 * notes an attempt even when it fails. A failed show is silent, while a failed navigation leaves a
 * warning.
 */
#include <gtest/gtest.h>

#include "config/deployment_values.h"
#include "src/lib/window_ops.h"
#include "tests/shell_reactions/shell_fixture.h"

namespace halvoran::testing {
namespace {

using Operations = std::vector<std::string>;

class WindowOpsTest : public ShellTest {
 protected:
  std::string remote(std::string_view route) {
    return std::string(config::deployment::kRemoteOrigin) + std::string(route);
  }
};

TEST_F(WindowOpsTest, AHiddenMinimizedWindowIsShownRestoredAndFocusedByOneCall) {
  main_window()->hide();
  main_window()->set_minimized(true);
  show_main_window(app());
  // "hide" comes from the setup above and set_minimized records nothing, so the call itself
  // accounts for the last three entries.
  EXPECT_EQ(window_operations(), (Operations{"hide", "show", "unminimize", "set_focus"}));
  EXPECT_TRUE(main_window()->is_visible());
  EXPECT_FALSE(main_window()->is_minimized());
  EXPECT_TRUE(main_window()->is_focused());
}

TEST_F(WindowOpsTest, AFailedShowStillRestoresAndFocuses) {
  main_window()->fail_operation("show", "no display");
  main_window()->fail_operation("unminimize", "no display");
  show_main_window(app());
  EXPECT_EQ(window_operations(), (Operations{"show", "unminimize", "set_focus"}));
  EXPECT_TRUE(logged().empty());
}

TEST_F(WindowOpsTest, NavigateLoadsTheOriginAndTheRouteWithoutShowing) {
  navigate_main(app(), "/settings");
  EXPECT_EQ(window_operations(), Operations{"navigate " + remote("/settings")});
  EXPECT_EQ(main_window()->url().value().href(), remote("/settings"));
  EXPECT_TRUE(logged().empty());
}

TEST_F(WindowOpsTest, TheRouteIsAppendedAsItIs) {
  navigate_main(app(), "/stations/a b?x#y");
  navigate_main(app(), ".evil.example/");  // plain concatenation: another host (the policy sends it away)
  // Parsing the joined text turns the space into %20, while ? and # stay as delimiters.
  EXPECT_EQ(window_operations(),
            (Operations{"navigate " + remote("/stations/a%20b?x#y"),
                        "navigate https://app.halvoran.com.evil.example/"}));
}

TEST_F(WindowOpsTest, AFailedNavigationIsLoggedWithTheRouteOnly) {
  main_window()->fail_operation("navigate", "webview crashed");
  navigate_main(app(), "/alerts");
  EXPECT_EQ(logged(), Operations{"[halvoran_desktop_lib][WARN] навигация /alerts не удалась: webview crashed"});
}

TEST_F(WindowOpsTest, ATextThatDoesNotParseIsDropped) {
  // Port 99999 is above 65535, so origin and route together are no valid URL and no navigation is
  // attempted.
  navigate_main(app(), ":99999/alerts");
  EXPECT_TRUE(window_operations().empty());
  EXPECT_TRUE(logged().empty());
}

TEST_F(WindowOpsTest, WithoutAMainWindowNothingHappens) {
  ASSERT_TRUE(backend().request_close("main"));  // no close-to-tray handler here: it goes
  ASSERT_EQ(app().get_webview_window("main"), nullptr);
  // The fixture still hands out the closed window's record, so a snapshot shows whether later
  // calls add to it.
  auto before = main_window()->operations();
  show_main_window(app());
  navigate_main(app(), "/alerts");
  EXPECT_EQ(main_window()->operations(), before);
  EXPECT_TRUE(logged().empty());
}

}  // namespace
}  // namespace halvoran::testing
