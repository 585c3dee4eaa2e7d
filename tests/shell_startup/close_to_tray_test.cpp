// Close to tray: keep-open and hide, the one-time hint and its saved flag, close_to_tray off,
// failing notification or save, the poisoned settings lock, a page listening to the
// platform's close requests, and a desktop that shows no tray icon.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <future>
#include <thread>

#include "config/capability_tables.h"
#include "config/deployment_values.h"
#include "src/lib/main_window.h"
#include "src/settings/settings_codec.h"
#include "src/tray/build_tray.h"
#include "startup_harness.h"

namespace halvoran {
namespace {

using platform::headless::Notification;
using testing::CapturedLog;
using testing::Harness;
using testing::read_text;

// The expected texts are written out again here, so a change to the program's own constant shows
// up as a difference.
const Notification kHint{
    "Halvoran работает в фоне",
    "Приложение продолжит следить за станциями. Открыть — из значка в меню-баре; выйти "
    "полностью — «Выйти из Halvoran».",
};

// An app with the given settings registered, the main window open and its tray icon built.
platform::AppHandle open_app(Harness& h, DesktopSettings settings = {}) {
  auto app = h.build(false);
  // The state is registered before the window and tray exist, and in_memory later reads the same
  // record back through it.
  app.manage_state(std::make_shared<SettingsState>(settings));
  EXPECT_TRUE(create_main_window(app).has_value());
  EXPECT_TRUE(build_tray(app, [](platform::AppHandle) {}).has_value());
  return app;
}

// Takes the settings lock for the length of the copy. The lock's result is dereferenced without
// asking whether it is poisoned, so this also reads the record after poison_settings.
DesktopSettings in_memory(platform::AppHandle& app) {
  return *app.state<SettingsState>().settings.lock();
}

TEST(CloseToTray, HintTexts) {
  // Sizes are UTF-8 bytes, not letters: the title has 8 Latin letters, 17 Cyrillic ones at two
  // bytes each less the overlap of none, so any edit of the wording moves the count.
  EXPECT_EQ(background_hint_notification.title.size(), 37u);
  EXPECT_EQ(background_hint_notification.body.size(), 202u);
  EXPECT_EQ(background_hint_notification.title, kHint.title);
  EXPECT_EQ(background_hint_notification.body, kHint.body);
}

TEST(CloseToTray, OtherEventsChangeNothingAndTakeNoLock) {
  Harness h("close_other");
  auto app = open_app(h);
  // Another thread holds the settings lock throughout: a handler that took it would hang here.
  std::promise<void> locked, release;
  // Two promises order the threads: `locked` reports that the guard is held, and `release` keeps
  // the holder waiting until the events have been fired.
  std::thread holder([&] {
    auto guard = app.state<SettingsState>().settings.lock();
    locked.set_value();
    release.get_future().wait();
  });
  // Without this wait the events could run before the lock is taken, and the test would pass
  // without proving anything.
  locked.get_future().wait();
  using K = platform::WindowEventKind;
  for (K kind : {K::Moved, K::Resized, K::Focused, K::Unfocused}) h.backend().fire_window_event("main", kind);
  // Must come before the join, since the holder ends only after it is released.
  release.set_value();
  holder.join();
  EXPECT_TRUE(h.backend().window("main")->operations().empty());
  EXPECT_TRUE(h.backend().notifications().empty());
  EXPECT_FALSE(std::filesystem::exists(h.settings_file()));
}

TEST(CloseToTray, FirstCloseHidesShowsHintOnceAndSavesTheFlag) {
  Harness h("close_first");
  auto app = open_app(h);
  // request_close answers whether the window really closed, so false means that the close was held
  // back.
  EXPECT_FALSE(h.backend().request_close("main"));
  auto window = h.backend().window("main");
  EXPECT_FALSE(window->destroyed());
  EXPECT_EQ(window->operations(), std::vector<std::string>{"hide"});
  EXPECT_FALSE(window->is_visible());
  EXPECT_EQ(h.backend().notifications(), std::vector<Notification>{kHint});
  // Starting from the defaults and changing one flag makes the comparison cover the other fields
  // too: the close may alter nothing else.
  DesktopSettings expected;
  expected.first_close_hint_shown = true;
  EXPECT_EQ(in_memory(app), expected);
  EXPECT_EQ(read_text(h.settings_file()), settings_file_text(expected));

  // A second close hides again, shows nothing and writes nothing.
  std::filesystem::remove(h.settings_file());
  // The file has just been removed, so a save during this close would create it again; its absence
  // below shows that the flag already in memory prevents both hint and write.
  EXPECT_FALSE(h.backend().request_close("main"));
  EXPECT_EQ(window->operations(), (std::vector<std::string>{"hide", "hide"}));
  EXPECT_EQ(h.backend().notifications().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(h.settings_file()));
}

TEST(CloseToTray, HintShownWithAlarmNotificationsOff) {
  Harness h("close_notifications_off");
  DesktopSettings settings;
  // This setting does not govern the background hint, which appears and sets its flag just the
  // same.
  settings.notifications_enabled = false;
  auto app = open_app(h, settings);
  EXPECT_FALSE(h.backend().request_close("main"));
  EXPECT_EQ(h.backend().notifications(), std::vector<Notification>{kHint});
  EXPECT_TRUE(in_memory(app).first_close_hint_shown);
}

TEST(CloseToTray, FailingNotificationStillSetsAndSavesTheFlag) {
  Harness h("close_notify_fails");
  CapturedLog log(h.home() / "log");
  auto app = open_app(h);
  // The failure is armed before the first close, so the hint is attempted and lost. The flag is
  // set and saved regardless, and the log stays empty.
  h.backend().fail_notifications("no notification server");
  EXPECT_FALSE(h.backend().request_close("main"));
  EXPECT_TRUE(in_memory(app).first_close_hint_shown);
  EXPECT_TRUE(parse_settings_text(read_text(h.settings_file()).value_or(""))->first_close_hint_shown);
  EXPECT_TRUE(log.lines().empty());

  // Notifications work again from here, yet the second close shows none: the flag counts the
  // attempt, not a delivered hint.
  h.backend().fail_notifications(std::nullopt);
  EXPECT_FALSE(h.backend().request_close("main"));
  EXPECT_TRUE(h.backend().notifications().empty());
}

TEST(CloseToTray, OffLetsTheWindowCloseAndTheProgramEnd) {
  Harness h("close_off");
  DesktopSettings settings;
  settings.close_to_tray = false;
  auto app = open_app(h, settings);
  EXPECT_TRUE(h.backend().request_close("main"));
  // The exit code is set once the loop has run dry, so the pending work has to be processed before
  // it is read.
  h.backend().run_until_idle();
  EXPECT_TRUE(h.backend().window("main")->destroyed());
  EXPECT_EQ(h.backend().exit_code(), 0);
  EXPECT_TRUE(h.backend().notifications().empty());
  EXPECT_FALSE(std::filesystem::exists(h.settings_file()));
}

// The start page subscribes through the core event command its grants allow: the platform
// keeps the window open by itself when close-to-tray is off, and tells the page either way.
TEST(CloseToTray, APageListeningToCloseRequestsKeepsTheWindowOpen) {
  struct Case {
    bool close_to_tray;
    std::vector<std::string> operations;
    std::vector<Notification> notifications;
  };
  // Both rows expect an open window, for different reasons. With the setting off no operation is
  // recorded, as the platform merely keeps the window; with it on the program hides the window and
  // shows the hint.
  const Case cases[] = {
      {false, {}, {}},
      {true, {"hide"}, {kHint}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.close_to_tray);
    Harness h("close_page_listens");
    // Assigned before open_app builds the application, because the page's listen command below
    // depends on these grants.
    h.capabilities = std::make_shared<platform::CapabilitySet>(
        config::build_capability_set(config::deployment::kRemoteOrigin));
    DesktopSettings settings;
    settings.close_to_tray = c.close_to_tray;
    auto app = open_app(h, settings);
    auto listened = h.backend().page_invoke("main", "plugin:event|listen",
                                            nlohmann::json{{"event", "trellis://close-requested"}, {"handler", 5}});
    // Stops the test here on a refused command, as the listener id is read from this answer
    // further down.
    ASSERT_TRUE(listened && listened->ok);
    EXPECT_FALSE(h.backend().request_close("main"));
    h.backend().run_until_idle();
    auto window = h.backend().window("main");
    EXPECT_FALSE(window->destroyed());
    // No exit code means that the program is still running after the loop has become idle.
    EXPECT_EQ(h.backend().exit_code(), std::nullopt);
    EXPECT_EQ(window->operations(), c.operations);
    EXPECT_EQ(h.backend().notifications(), c.notifications);
    // The hint's flag is what causes a save, so the file exists just in the row that shows the
    // hint.
    EXPECT_EQ(std::filesystem::exists(h.settings_file()), c.close_to_tray);
    ASSERT_EQ(window->page_messages().size(), 1u);
    // The message carries the id returned by the listen command together with the handler number 5
    // passed to it, which is how the page can match the event to its subscription.
    EXPECT_EQ(nlohmann::json::parse(window->page_messages()[0]),
              (nlohmann::json{{"kind", "event"}, {"event", "trellis://close-requested"},
                              {"listener", nlohmann::json::parse(listened->json)}, {"handler", 5},
                              {"payload", nullptr}}));
  }
}

// A hidden window could not be found again without a tray icon: a close that would hide it
// quits as the tray's quit item does (the window stays for the state written at the exit). A
// close that the platform handles (close_to_tray off) stays the platform's.
TEST(CloseToTray, WithoutATrayIconTheCloseQuits) {
  struct Case {
    const char* name;
    bool close_to_tray;
    bool poisoned;
    // Expected both as the answer of request_close and as the window's final state. It is false in
    // the quitting rows, where the program ends although the window was not destroyed.
    bool destroyed;
    std::vector<std::string> log_endings;
  };
  const std::string quit_line = "[halvoran_desktop_lib][INFO] выход при закрытии окна: значок в tray не показан";
  const Case cases[] = {
      {"close to tray on", true, false, false, {quit_line}},
      {"poisoned settings", true, true, false, {quit_line}},
      {"close to tray off", false, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h("close_no_tray");
    CapturedLog log(h.home() / "log");
    DesktopSettings settings;
    settings.close_to_tray = c.close_to_tray;
    auto app = open_app(h, settings);
    // Done after open_app, which registers the settings state, and before the close that has to
    // cope with the lock.
    if (c.poisoned) h.poison_settings();
    h.backend().set_tray_shown(false);
    EXPECT_EQ(h.backend().request_close("main"), c.destroyed);
    h.backend().run_until_idle();
    EXPECT_EQ(h.backend().exit_code(), 0);
    auto window = h.backend().window("main");
    EXPECT_EQ(window->destroyed(), c.destroyed);
    EXPECT_TRUE(window->operations().empty());
    EXPECT_TRUE(h.backend().notifications().empty());
    EXPECT_FALSE(std::filesystem::exists(h.settings_file()));
    std::vector<std::string> endings;
    // Cuts the varying front of a log line. The search begins at index 12, so an earlier "][" is
    // passed over, and adding 1 drops the "]" and keeps the "[" that follows. If nothing is found,
    // npos + 1 wraps to 0 and the whole line is compared.
    for (const std::string& line : log.lines()) endings.push_back(line.substr(line.find("][", 12) + 1));
    EXPECT_EQ(endings, c.log_endings);
  }
}

TEST(CloseToTray, UnsavableFileWarnsOnceAndHintsOncePerRun) {
  Harness h("close_readonly");
  CapturedLog log(h.home() / "log");
  auto app = open_app(h);
  // Creates the file first, so that there is something to make read-only and a known text to
  // compare with afterwards.
  save_settings(app, DesktopSettings{});
  ASSERT_EQ(::chmod(h.settings_file().c_str(), 0444), 0);

  EXPECT_FALSE(h.backend().request_close("main"));
  EXPECT_FALSE(h.backend().request_close("main"));
  // The flag is set in memory even though the save fails. The second close therefore sees it,
  // shows no hint and tries no save, which is also why a single warning is expected.
  EXPECT_EQ(h.backend().notifications().size(), 1u);
  EXPECT_TRUE(in_memory(app).first_close_hint_shown);
  EXPECT_EQ(read_text(h.settings_file()), settings_file_text(DesktopSettings{}));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("настройки не сохранились: "), std::string::npos);
}

TEST(CloseToTray, PoisonedLockHidesWithoutHintWhateverTheSettings) {
  Harness h("close_poisoned");
  DesktopSettings settings;
  // With this setting off a close would normally destroy the window. Expecting "hide" shows that a
  // poisoned lock leads to hiding without regard to the stored value.
  settings.close_to_tray = false;
  auto app = open_app(h, settings);
  h.poison_settings();
  EXPECT_FALSE(h.backend().request_close("main"));
  EXPECT_FALSE(h.backend().request_close("main"));
  auto window = h.backend().window("main");
  EXPECT_FALSE(window->destroyed());
  EXPECT_EQ(window->operations(), (std::vector<std::string>{"hide", "hide"}));
  EXPECT_TRUE(h.backend().notifications().empty());
  EXPECT_FALSE(std::filesystem::exists(h.settings_file()));
  // The record behind the poisoned lock is left unchanged, so neither close marks the hint as
  // shown.
  EXPECT_FALSE(in_memory(app).first_close_hint_shown);
}

}  // namespace
}  // namespace halvoran
