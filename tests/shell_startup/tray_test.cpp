// The tray as build_tray makes it: menu, icon, TrayState and the watchdog task.
#include <gtest/gtest.h>

#include "platform/core/fatal.h"
#include "src/settings/settings_state.h"
#include "src/tray/build_tray.h"
#include "src/tray/tray_state.h"
#include "startup_harness.h"

namespace halvoran {
namespace {

using testing::Harness;
using testing::TaskRecorder;

// One build_tray call is checked from two sides: the backend's record of the tray and the
// TrayState managed on the app. The recorder is shared with the callable through a shared_ptr, so
// the test can still read it after build_tray has taken the callable.
TEST(BuildTray, MenuIconStateAndWatchdog) {
  Harness h("tray_built");
  auto app = h.build(false);
  auto watchdog = std::make_shared<TaskRecorder>();
  ASSERT_TRUE(build_tray(app, [watchdog](platform::AppHandle) { watchdog->record(); }).has_value());

  const auto trays = h.backend().trays();
  ASSERT_EQ(trays.size(), 1u);
  EXPECT_EQ(trays[0].id, "halvoran-tray");
  EXPECT_EQ(trays[0].icon_width, 44u);
  EXPECT_EQ(trays[0].icon_height, 44u);
  EXPECT_EQ(trays[0].tooltip, std::nullopt);
  // Each entry reads id|label|enabled or disabled, with --- for a separator. Order matters: the
  // check further down finds the status item at index 2, after "open" and the first separator.
  EXPECT_EQ(trays[0].menu, (std::vector<std::string>{
                               "open|Открыть Halvoran|enabled",
                               "---",
                               "status|Нет данных|disabled",
                               "alerts|Аварии: нет данных|disabled",
                               "---",
                               "check-updates|Проверить обновления|enabled",
                               "settings|Настройки\xE2\x80\xA6|enabled",
                               "quit|Выйти из Halvoran|enabled",
                           }));

  auto* state = app.try_state<TrayState>();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->status_item.id(), "status");
  EXPECT_EQ(state->alerts_item.id(), "alerts");
  {
    // The guard lives only in this block, so last_update is unlocked again before set_text and
    // settle run.
    auto last = state->last_update.lock();
    EXPECT_FALSE(last.poisoned());
    EXPECT_FALSE(last->has_value());
  }
  // The state's items are the menu's own: a text set through them shows in the menu.
  ASSERT_TRUE(state->status_item.set_text("Станций: 3 · обновлено 12:00").has_value());
  EXPECT_EQ(h.backend().trays()[0].menu[2], "status|Станций: 3 · обновлено 12:00|disabled");

  h.settle();
  EXPECT_EQ(watchdog->calls().size(), 1u);
}

TEST(BuildTray, MenuEventsReachTheMenuHandler) {
  Harness h("tray_quit");
  auto app = h.build(false);
  ASSERT_TRUE(build_tray(app, [](platform::AppHandle) {}).has_value());
  ASSERT_TRUE(h.backend().click_menu_item("halvoran-tray", "quit"));
  h.backend().run_until_idle();
  EXPECT_EQ(h.backend().exit_code(), 0);
}

TEST(BuildTray, IconFailureLeavesNoStateAndNoTask) {
  Harness h("tray_fails");
  auto app = h.build(false);
  // Set before build_tray, because the tray is made inside that call.
  h.backend().fail_tray("no tray");
  auto watchdog = std::make_shared<TaskRecorder>();
  auto built = build_tray(app, [watchdog](platform::AppHandle) { watchdog->record(); });
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "no tray");
  EXPECT_TRUE(h.backend().trays().empty());
  EXPECT_EQ(app.try_state<TrayState>(), nullptr);
  // Settling first gives a wrongly started task the chance to show itself; without it the empty
  // list would prove little.
  h.settle();
  EXPECT_TRUE(watchdog->calls().empty());
}

TEST(BuildTray, AStateLookedUpBeforeItIsRegisteredIsNamedByItsModulePath) {
  Harness h("tray_unmanaged");
  auto app = h.build(false);
  // A type cannot be a table value, so each row holds a lambda without captures, turned into a
  // plain function pointer, that names its own state type.
  const struct {
    void (*look_up)(const platform::AppHandle&);
    const char* message;
  } cases[] = {
      {[](const platform::AppHandle& a) { a.state<TrayState>(); },
       "state() called before manage() for halvoran_desktop_lib::tray::TrayState"},
      {[](const platform::AppHandle& a) { a.state<SettingsState>(); },
       "state() called before manage() for halvoran_desktop_lib::settings::SettingsState"},
  };
  for (const auto& c : cases) {
    try {
      c.look_up(app);
      // Reached only when the look-up returns. ADD_FAILURE does not leave the test, so the
      // remaining rows still run.
      ADD_FAILURE() << "no fatal error for " << c.message;
    } catch (const platform::FatalError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace halvoran
