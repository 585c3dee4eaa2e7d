// The setup hook: its steps in order, the hand-overs, the failure cases, and the deep-link
// subscription.
#include <gtest/gtest.h>

#include "config/deployment_values.h"
#include "src/lib/setup.h"
#include "src/tray/tray_state.h"
#include "startup_harness.h"

namespace halvoran {
namespace {

using testing::Harness;
using testing::TaskRecorder;
using testing::write_text;

struct Recorded {
  std::shared_ptr<TaskRecorder> watchdog = std::make_shared<TaskRecorder>();
  std::shared_ptr<TaskRecorder> checks = std::make_shared<TaskRecorder>();
  std::shared_ptr<std::optional<std::string>> error = std::make_shared<std::optional<std::string>>();

  // Installs setup with recorders as the app's setup hook; its error is kept.
  void install(Harness& h) {
    StartupTasks tasks{
        .watchdog = [w = watchdog](platform::AppHandle) { w->record(); },
        .startup_check = [c = checks](platform::AppHandle, bool download) { c->record(download); },
    };
    h.builder().set_setup_hook([tasks, error = error](platform::AppHandle& app) {
      auto done = setup(app, tasks);
      if (!done) *error = done.error();
      return std::expected<void, std::string>{};
    });
  }
};

std::string station_href(std::string_view id) {
  return std::string(config::deployment::kRemoteOrigin) + "/stations/" + std::string(id);
}

// The start page hands the window over to the remote application (its root answers).
void hand_over(Harness& h) {
  ASSERT_EQ(h.backend().attempt_navigation("main", std::string(config::deployment::kRemoteOrigin) + "/"), true);
}

void emit_deep_link(platform::AppHandle& app, Harness& h, std::string_view link) {
  app.emit("deep-link://new-url", nlohmann::json::array({link}));
  h.backend().run_until_idle();
}

TEST(Setup, AllSixStepsWithTheDefaults) {
  Harness h("setup_all");
  Recorded rec;
  rec.install(h);
  auto app = h.build();
  ASSERT_EQ(*rec.error, std::nullopt);

  // Step 1 and 2: no file, the defaults, registered; the file is not written at start-up.
  ASSERT_NE(app.try_state<SettingsState>(), nullptr);
  EXPECT_EQ(*app.state<SettingsState>().settings.lock(), DesktopSettings{});
  EXPECT_FALSE(std::filesystem::exists(h.settings_file()));
  // Step 3 and 4.
  EXPECT_EQ(h.backend().window_labels(), std::vector<std::string>{"main"});
  ASSERT_EQ(h.backend().trays().size(), 1u);
  EXPECT_NE(app.try_state<TrayState>(), nullptr);
  // Step 4's watchdog and step 5's check (download off).
  h.settle();
  EXPECT_EQ(rec.watchdog->calls().size(), 1u);
  EXPECT_EQ(rec.checks->calls(), std::vector<bool>{false});
  // Step 6: later deep links reach the handler (after the hand-over, so they open at once).
  hand_over(h);
  emit_deep_link(app, h, "halvoran://stations/st-1");
  EXPECT_EQ(h.backend().window("main")->url()->href(), station_href("st-1"));
}

TEST(Setup, CheckOffInTheFileStartsOnlyTheWatchdog) {
  Harness h("setup_check_off");
  Recorded rec;
  rec.install(h);
  write_text(h.home() / "config" / "com.halvoran.test" / "settings.json",
             "{\"auto_check_updates\": false, \"auto_download_updates\": true}");
  auto app = h.build();
  ASSERT_EQ(*rec.error, std::nullopt);
  h.settle();
  EXPECT_EQ(rec.watchdog->calls().size(), 1u);
  EXPECT_TRUE(rec.checks->calls().empty());
  hand_over(h);
  emit_deep_link(app, h, "halvoran://stations/st-2");
  EXPECT_EQ(h.backend().window("main")->url()->href(), station_href("st-2"));
}

TEST(Setup, UnreadableFileRunsEveryStepWithDefaults) {
  Harness h("setup_unreadable");
  Recorded rec;
  rec.install(h);
  write_text(h.home() / "config" / "com.halvoran.test" / "settings.json",
             "\xEF\xBB\xBF{\"auto_check_updates\": false}");
  auto app = h.build();
  ASSERT_EQ(*rec.error, std::nullopt);
  EXPECT_EQ(*app.state<SettingsState>().settings.lock(), DesktopSettings{});
  h.settle();
  EXPECT_EQ(rec.checks->calls(), std::vector<bool>{false});
}

TEST(Setup, MainWindowFailureStopsBeforeTheTray) {
  Harness h("setup_window_fails");
  Recorded rec;
  rec.install(h);
  h.backend().fail_window_creation("no display");
  auto app = h.build();
  EXPECT_EQ(*rec.error, "no display");
  EXPECT_NE(app.try_state<SettingsState>(), nullptr);
  EXPECT_TRUE(h.backend().window_labels().empty());
  EXPECT_TRUE(h.backend().trays().empty());
  EXPECT_EQ(app.try_state<TrayState>(), nullptr);
  h.settle();
  EXPECT_TRUE(rec.watchdog->calls().empty());
  EXPECT_TRUE(rec.checks->calls().empty());
}

TEST(Setup, TrayFailureLeavesTheWindowAndNothingAfter) {
  Harness h("setup_tray_fails");
  Recorded rec;
  rec.install(h);
  h.backend().fail_tray("no tray");
  auto app = h.build();
  EXPECT_EQ(*rec.error, "no tray");
  EXPECT_EQ(h.backend().window_labels(), std::vector<std::string>{"main"});
  EXPECT_TRUE(h.backend().trays().empty());
  EXPECT_EQ(app.try_state<TrayState>(), nullptr);
  h.settle();
  EXPECT_TRUE(rec.watchdog->calls().empty());
  EXPECT_TRUE(rec.checks->calls().empty());
  // No listener: a deep link changes nothing.
  const auto before = h.backend().window("main")->url()->href();
  emit_deep_link(app, h, "halvoran://stations/st-3");
  EXPECT_EQ(h.backend().window("main")->url()->href(), before);
}

TEST(Setup, FirstLaunchDeepLinkOpensOnceTheStartPageHandsOver) {
  Harness h("setup_first_link");
  Recorded rec;
  rec.install(h);
  h.backend().set_own_launch({{"/usr/bin/halvoran-desktop", "halvoran://stations/first"}, "/"});
  auto app = h.build();
  ASSERT_EQ(*rec.error, std::nullopt);
  // While the remote application does not answer, the start page (and its offline screen) stays.
  h.settle();
  EXPECT_EQ(h.backend().window("main")->url()->href(), "trellis://localhost/index.html");
  // The start page hands over: the launch's link opens right after, and only once.
  const std::string root = std::string(config::deployment::kRemoteOrigin) + "/";
  EXPECT_EQ(h.backend().attempt_navigation("main", root), true);
  h.settle();
  EXPECT_EQ(h.backend().window("main")->url()->href(), station_href("first"));
  EXPECT_EQ(h.backend().attempt_navigation("main", root), true);
  h.settle();
  EXPECT_EQ(h.backend().window("main")->url()->href(), root);
}

TEST(Setup, LaunchWithoutLinkStaysOnTheStartPage) {
  Harness h("setup_no_link");
  Recorded rec;
  rec.install(h);
  h.backend().set_own_launch({{"/usr/bin/halvoran-desktop", "halvoran://stations/a", "x"}, "/"});
  auto app = h.build();
  ASSERT_EQ(*rec.error, std::nullopt);
  EXPECT_EQ(h.backend().window("main")->url()->href(), "trellis://localhost/index.html");
}

}  // namespace
}  // namespace halvoran
