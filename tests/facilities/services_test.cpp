// The services of the notification, opener and start-at-login facilities on the headless
// backend: what they hand to the backend, that its failures come back as they are, and the page
// scripts of the notification and opener facilities in every window.
#include <gtest/gtest.h>

#include "platform/facilities/autostart.h"
#include "platform/facilities/notification.h"
#include "platform/facilities/opener.h"
#include "platform/scripts/facility_page_scripts.h"
#include "tests/core/core_test_support.h"

namespace {

// Builds an app with all three facilities on the harness's backend. It does not start the app, so
// a test that creates windows calls start_app itself. The start-at-login facility is a parameter,
// with a default-made one when none is given.
struct ServicesHarness : core_test::Harness {
  void start(std::unique_ptr<platform::AutostartFacility> autostart =
                 std::make_unique<platform::AutostartFacility>()) {
    auto builder = platform::create_app_builder(backend);
    builder.add_facility(std::make_unique<platform::NotificationFacility>());
    builder.add_facility(std::make_unique<platform::OpenerFacility>());
    builder.add_facility(std::move(autostart));
    build(std::move(builder), core_test::make_context());
  }
};

// The backend is told to fail between two calls, so one app shows both the success and the error
// text passed through unchanged.
TEST(Services, NotificationsReachTheNotifierAndItsErrorsComeBack) {
  ServicesHarness h;
  h.start();
  auto& notifications = h.handle().state<platform::Notifications>();
  EXPECT_TRUE(notifications.show("Title", "Body").has_value());
  h.backend->fail_notifications("org.freedesktop.DBus.Error.ServiceUnknown");
  EXPECT_EQ(notifications.show("T2", "B2").error(), "org.freedesktop.DBus.Error.ServiceUnknown");
  // The failed "T2" must leave no trace: the list holds the first notification alone.
  EXPECT_EQ(h.backend->notifications(), (std::vector<platform::headless::Notification>{{"Title", "Body"}}));
  // Sent in the product's name, with the identifier naming its desktop entry.
  EXPECT_EQ(h.backend->notification_sender(),
            (std::pair<std::string, std::string>("Sample", "org.example.sample")));
}

// The opener takes a mail link and a plain file path alike and hands both over as written, with no
// rewriting into another form.
TEST(Services, TheOpenerOpensWhatItIsGiven) {
  ServicesHarness h;
  h.start();
  auto& opener = h.handle().state<platform::SystemOpener>();
  EXPECT_TRUE(opener.open("mailto:a@b.c").has_value());
  EXPECT_TRUE(opener.open("/home/user/logs").has_value());
  h.backend->fail_opener("no handler");
  EXPECT_EQ(opener.open("https://x.example/").error(), "no handler");
  // Holds the two targets opened before the failure was switched on, in call order; the refused
  // one is missing.
  EXPECT_EQ(h.backend->opened(), (std::vector<std::string>{"mailto:a@b.c", "/home/user/logs"}));
}

// Checks the exact list of scripts, so their order counts as much as their presence. The core
// script comes first, then those of the facilities in the order start() adds them, and the
// window's own script last. The start-at-login facility adds none.
TEST(Services, NotificationAndOpenerPageScriptsFollowTheScriptApiTexts) {
  ServicesHarness h;
  h.start();
  platform::start_app(*h.app);
  platform::WindowSpec spec;
  spec.label = "main";
  spec.url = "index.html";
  // A script of the window's own shows that the facility scripts are put before it and do not
  // replace it.
  spec.init_scripts = {"/* own */"};
  ASSERT_TRUE(h.handle().build_webview_window(spec).has_value());
  EXPECT_EQ(h.backend->window("main")->injected_scripts(),
            (std::vector<std::string>{"/* core api */", std::string(platform::notification_page_script()),
                                      std::string(platform::opener_page_script()), "/* own */"}));
}

// Walks one entry from absent to enabled and back, asking is_enabled at each stage, before the
// failure is switched on.
TEST(Services, StartAtLoginUsesTheProductNameAndTheExecutable) {
  ServicesHarness h;
  h.start();
  auto& launch = h.handle().state<platform::AutoLaunch>();
  EXPECT_EQ(launch.is_enabled().value(), false);
  ASSERT_TRUE(launch.enable().has_value());
  auto entries = h.backend->autostart_entries();
  ASSERT_EQ(entries.count("Sample"), 1u);
  // The entry is keyed by the product name, and its path is the executable the backend reports
  // under its home folder. The facility was made without arguments, so the entry carries none.
  EXPECT_EQ(entries["Sample"].executable, h.backend->home() / "bin" / "app");
  EXPECT_TRUE(entries["Sample"].args.empty());
  EXPECT_EQ(launch.is_enabled().value(), true);
  ASSERT_TRUE(launch.disable().has_value());
  EXPECT_EQ(launch.is_enabled().value(), false);
  // Set last, so that the earlier calls run against a working backend. The error text comes back
  // word for word.
  h.backend->fail_autostart("denied");
  EXPECT_EQ(launch.enable().error(), "denied");
}

// Start at login cannot register a program whose path is unknown, so the build fails at set-up
// instead of leaving the failure to a later enable(). The error has to name the facility.
TEST(Services, StartAtLoginFailsItsSetUpWithoutAnExecutablePath) {
  core_test::Harness h;
  h.backend->set_paths_unknown(true);
  auto builder = platform::create_app_builder(h.backend);
  builder.add_facility(std::make_unique<platform::AutostartFacility>());
  auto built = platform::build_app(std::move(builder), core_test::make_context());
  ASSERT_FALSE(built.has_value());
  EXPECT_NE(built.error().find("autostart"), std::string::npos) << built.error();
}

}  // namespace
