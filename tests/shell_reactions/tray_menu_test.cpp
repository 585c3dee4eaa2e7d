/*
 * Clicks tray items on the running shell and reads the effect from the recorded window operations,
 * the log, the notifications and the exit code. The operations are compared as ordered lists, so
 * showing, restoring and focusing the window must happen in that sequence, before any navigation.
 */
#include <gtest/gtest.h>

#include "config/deployment_values.h"
#include "src/tray/build_tray.h"
#include "src/tray/menu_handler.h"
#include "tests/shell_reactions/shell_fixture.h"

namespace halvoran::testing {
namespace {

using Operations = std::vector<std::string>;

class TrayMenuTest : public ShellTest {
 protected:
  // A failed assertion leaves only this helper, not the test. Running until idle lets the click
  // take effect before the checks.
  void click(std::string_view id) {
    ASSERT_TRUE(backend().click_menu_item(kTrayId, id));
    backend().run_until_idle();
  }
};

TEST_F(TrayMenuTest, OpenBringsTheWindowForward) {
  main_window()->hide();
  main_window()->set_minimized(true);
  click("open");
  // "hide" is the test's own call above; `set_minimized` leaves no entry in the list.
  EXPECT_EQ(window_operations(), (Operations{"hide", "show", "unminimize", "set_focus"}));
  EXPECT_TRUE(main_window()->is_visible());
  EXPECT_FALSE(main_window()->is_minimized());
  EXPECT_TRUE(logged().empty());
}

TEST_F(TrayMenuTest, SettingsShowsTheWindowThenOpensTheSettingsPage) {
  main_window()->set_minimized(true);
  click("settings");
  const std::string page = std::string(config::deployment::kRemoteOrigin) + "/settings";
  EXPECT_EQ(window_operations(), (Operations{"show", "unminimize", "set_focus", "navigate " + page}));
  EXPECT_EQ(main_window()->url().value().href(), page);
}

TEST_F(TrayMenuTest, CheckUpdatesStartsOneCheckPerClickAndLeavesTheWindowAlone) {
  click("check-updates");
  click("check-updates");
  // The checks end asynchronously, so the test waits for two and then requires exactly two.
  EXPECT_EQ(await_failed_checks(2), 2u);
  EXPECT_TRUE(window_operations().empty());
  EXPECT_TRUE(logged_from("halvoran_desktop_lib::tray").empty());
  EXPECT_FALSE(backend().exit_code().has_value());
}

TEST_F(TrayMenuTest, OtherIdentifiersDoNothing) {
  for (std::string id : {"Open", "OPEN", "open ", "opens", "setting", "Settings", "check_updates",
                         "check-update", "Quit", "quit ", "status", "alerts", ""}) {
    // Calls the handler directly, which needs no menu item with such an id.
    on_tray_menu_event(app(), id);
  }
  backend().run_until_idle();
  EXPECT_TRUE(window_operations().empty());
  EXPECT_TRUE(logged().empty());
  EXPECT_FALSE(backend().exit_code().has_value());
}

TEST_F(TrayMenuTest, QuitLogsOneLineAndEndsWithCodeZero) {
  click("quit");
  EXPECT_EQ(logged(), Operations{"[halvoran_desktop_lib::tray][INFO] выход по команде из tray"});
  // An empty optional does not equal 0, so this also fails when no exit was requested.
  EXPECT_EQ(backend().exit_code(), 0);
  EXPECT_TRUE(window_operations().empty());
}

}  // namespace
}  // namespace halvoran::testing
