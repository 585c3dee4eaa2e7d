// The headless backend as the shell's tests use it: windows and close requests, tray menus and
// their texts, navigation decisions, services with their failure switches, per-user folders,
// later launches.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core_test_support.h"

namespace {

using platform::AppHandle;
using platform::Window;
using platform::WindowEvent;
using platform::WindowEventKind;

// The listener is asked twice and vetoes only the first time. The first request gives one "main
// event" and a hide, with the window still alive. The second gives another "main event" for the
// request that goes through, followed by "main destroyed".
TEST(HeadlessWindows, CloseRequestsHonourPreventCloseAndTheLastWindowEndsTheLoop) {
  core_test::Harness h;
  // Held through a shared pointer because the listener moves into the builder and then the app;
  // its copy and the test's copy point to the same bool, so clearing it here changes the next
  // decision.
  auto prevent = std::make_shared<bool>(true);
  std::vector<std::string> events;
  auto builder = platform::create_app_builder(h.backend);
  builder.add_window_event_listener([&, prevent](AppHandle&, Window& window, WindowEvent& event) {
    if (event.kind() == WindowEventKind::CloseRequested && *prevent) {
      event.prevent_close();
      (void)window.hide();
    }
    events.push_back(window.label() + (event.kind() == WindowEventKind::Destroyed ? " destroyed" : " event"));
  });
  // The listener has to be on the builder before this call consumes it, which is why the test goes
  // through the start steps itself instead of calling Harness::start, which makes its own builder.
  h.build(std::move(builder), core_test::make_context());
  platform::start_app(*h.app);
  platform::WindowSpec spec;
  spec.label = "main";
  spec.url = "https://app.example.com/";
  ASSERT_TRUE(h.handle().build_webview_window(spec).has_value());
  auto window = h.backend->window("main");
  EXPECT_EQ(window->url()->href(), "https://app.example.com/");

  // False means the window was not closed. The hide comes from the listener, and with the window
  // still existing no exit code is set.
  EXPECT_FALSE(h.backend->request_close("main"));
  EXPECT_FALSE(window->is_visible());
  EXPECT_FALSE(h.backend->exit_code().has_value());
  *prevent = false;
  // With the veto gone the same call closes the window. The app no longer finds it by label, while
  // the pointer held by the test still allows asking it whether it was destroyed. As it was the
  // last window, the loop ends with code 0.
  EXPECT_TRUE(h.backend->request_close("main"));
  EXPECT_TRUE(window->destroyed());
  EXPECT_EQ(h.handle().get_webview_window("main"), nullptr);
  EXPECT_EQ(h.backend->exit_code(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"main event", "main event", "main destroyed"}));
  EXPECT_EQ(window->operations(), std::vector<std::string>{"hide"});
}

TEST(HeadlessWindows, ScriptsOrderLocalPagesAndNavigationDecisions) {
  core_test::Harness h;
  h.build(platform::create_app_builder(h.backend), core_test::make_context());
  platform::start_app(*h.app);
  std::vector<std::string> asked;
  platform::WindowSpec spec;
  spec.label = "main";
  spec.url = "index.html";
  spec.init_scripts = {"/* own */"};
  // Records each target it is asked about and refuses only the ftp scheme, so the list shows both
  // what was decided here and what never got this far.
  spec.on_navigation = [&](const platform::url::Url& target) {
    asked.push_back(target.href());
    return target.scheme() != "ftp";
  };
  ASSERT_TRUE(h.handle().build_webview_window(spec).has_value());
  auto window = h.backend->window("main");
  // The relative "index.html" is resolved against the local origin, and that is what makes the
  // page count as local content.
  EXPECT_EQ(window->url()->href(), "trellis://localhost/index.html");
  EXPECT_TRUE(platform::is_local_content(*window->url()));
  // Scripts from the context come before the window's own, so a window script can rely on the core
  // API being there already.
  EXPECT_EQ(window->injected_scripts(), (std::vector<std::string>{"/* core api */", "/* own */"}));
  // Two different negative answers: false for a well-formed address that the callback refused, and
  // no value for text that does not parse, where the callback is not asked.
  EXPECT_EQ(h.backend->attempt_navigation("main", "ftp://x/"), false);
  EXPECT_EQ(h.backend->attempt_navigation("main", "http://[bad"), std::nullopt);
  EXPECT_TRUE(window->navigate(platform::url::Url::parse("HTTPS://App.Example.com/a").value()).has_value());
  EXPECT_EQ(asked, (std::vector<std::string>{"ftp://x/", "https://app.example.com/a"}));
  EXPECT_EQ(window->url()->href(), "https://app.example.com/a");
  window->fail_operation("show", "no display");
  EXPECT_EQ(window->show(), std::unexpected(std::string("no display")));
}

TEST(HeadlessTray, ItemsTextsFromAWorkerAndMenuClicks) {
  core_test::Harness h;
  h.start();
  auto app = h.handle();
  auto status = app.create_menu_item("status", "Нет данных", false).value();
  auto quit = app.create_menu_item("quit", "Quit", true).value();
  std::vector<std::string> clicked;
  platform::TraySpec tray;
  tray.id = "app-tray";
  tray.menu = {status, platform::MenuSeparator{}, quit};
  tray.on_menu_event = [&](AppHandle& a, const std::string& id) {
    // Notes the thread along with the id, so the comparison further down also proves that menu
    // events are delivered on the UI thread.
    clicked.push_back(id + (a.on_ui_thread() ? " on ui" : " off ui"));
  };
  ASSERT_TRUE(app.create_tray_icon(tray).has_value());

  std::atomic<bool> done{false};
  // The task changes the text through its own copy of the item. The test's copy and the tray's
  // menu both show the new text afterwards, so copies refer to one shared item.
  app.spawn_task([&, status] {
    EXPECT_TRUE(status.set_text("Станций: 3").has_value());
    done = true;
  });
  // Keeps the loop turning until the worker has finished; the flag is atomic because the worker
  // sets it while this thread polls it.
  ASSERT_TRUE(h.backend->run_until([&] { return done.load(); }));
  EXPECT_EQ(status.text(), "Станций: 3");
  ASSERT_EQ(h.backend->trays().size(), 1u);
  // Each item is listed as id, text and state joined by bars, and a separator as three dashes. The
  // item created with false shows as disabled, and changing its text does not enable it.
  EXPECT_EQ(h.backend->trays()[0].menu,
            (std::vector<std::string>{"status|Станций: 3|disabled", "---", "quit|Quit|enabled"}));
  EXPECT_TRUE(h.backend->click_menu_item("app-tray", "quit"));
  EXPECT_FALSE(h.backend->click_menu_item("other", "quit"));
  EXPECT_EQ(clicked, std::vector<std::string>{"quit on ui"});

  // From here on text changes fail with the given message, and a failed change leaves the previous
  // text in place.
  h.backend->fail_menu_texts("gone");
  EXPECT_EQ(status.set_text("x"), std::unexpected(std::string("gone")));
  EXPECT_EQ(status.text(), "Станций: 3");
  h.backend->fail_menu_items("no menu");
  EXPECT_EQ(app.create_menu_item("x", "X", true).error(), "no menu");
  h.backend->fail_tray("no tray");
  EXPECT_EQ(app.create_tray_icon(tray), std::unexpected(std::string("no tray")));
}

TEST(HeadlessServices, RecordOrFailOnSwitch) {
  core_test::Harness h;
  h.start();
  auto& backend = h.backend;
  EXPECT_TRUE(backend->notifier().show("t", "b").has_value());
  EXPECT_TRUE(backend->opener().open("/tmp/logs").has_value());
  platform::AutostartEntry entry{"Sample", "/usr/bin/sample", {}, "org.example.sample"};
  EXPECT_TRUE(backend->autostart().enable(entry).has_value());
  EXPECT_EQ(backend->autostart().is_enabled("Sample"), true);
  // The switches are thrown only after one success per service, so the records below can show that
  // the failed calls added nothing.
  backend->fail_notifications("no server");
  backend->fail_opener("no handler");
  backend->fail_autostart("read-only");
  EXPECT_EQ(backend->notifier().show("t2", "b2"), std::unexpected(std::string("no server")));
  EXPECT_EQ(backend->opener().open("x"), std::unexpected(std::string("no handler")));
  EXPECT_EQ(backend->autostart().disable("Sample"), std::unexpected(std::string("read-only")));
  EXPECT_EQ(backend->notifications(), (std::vector<platform::headless::Notification>{{"t", "b"}}));
  EXPECT_EQ(backend->opened(), std::vector<std::string>{"/tmp/logs"});
  // The refused disable leaves the earlier entry registered, hence still one.
  EXPECT_EQ(backend->autostart_entries().size(), 1u);
}

TEST(HeadlessServices, PerUserFolders) {
  core_test::Harness h;
  h.start();
  // The context's identifier names the folder under both roots; logs go one level deeper, under
  // the data root instead of the config root.
  EXPECT_EQ(h.handle().app_config_dir(), h.backend->home() / "config" / "org.example.sample");
  EXPECT_EQ(h.handle().app_log_dir(), h.backend->home() / "data" / "org.example.sample" / "logs");
  h.backend->set_paths_unknown(true);
  EXPECT_EQ(h.handle().app_config_dir(), std::unexpected(std::string("unknown path")));
  EXPECT_EQ(h.handle().app_log_dir(), std::unexpected(std::string("unknown path")));
}

TEST(HeadlessServices, InstanceGuardAndLaterLaunches) {
  platform::LaunchMessage own{{"/bin/app", "halvoran://alerts"}, "/home/u"};
  using Other = platform::headless::HeadlessBackend::OtherInstance;
  const struct {
    Other other;
    platform::InstanceRole role;
  } cases[] = {
      {Other::Reachable, platform::InstanceRole::HandedOver},
      {Other::Unanswered, platform::InstanceRole::Unanswered},
  };
  for (const auto& c : cases) {
    platform::headless::HeadlessBackend backend(core_test::fresh_home());
    // Set before acquire, since the role that acquire returns depends on it.
    backend.set_other_instance(c.other);
    auto role = backend.instance_channel().acquire("org.example.sample", own, [](platform::LaunchMessage) {});
    EXPECT_EQ(role, c.role);
    // The launch message is recorded as handed over only when the other instance is reachable; an
    // unanswered attempt records nothing.
    EXPECT_EQ(backend.handed_over().size(), c.role == platform::InstanceRole::HandedOver ? 1u : 0u);
  }
  // With no other instance set, acquire yields the primary role. The home path is the same for
  // every call within one test and is emptied each time, so the backends must not be alive
  // together; those of the loop are already gone.
  platform::headless::HeadlessBackend backend(core_test::fresh_home());
  std::vector<std::string> got;
  EXPECT_EQ(backend.instance_channel().acquire("org.example.sample", own,
                                               [&](platform::LaunchMessage m) { got.push_back(m.args.back() + " in " + m.cwd); }),
            platform::InstanceRole::Primary);
  EXPECT_EQ(backend.instance_key(), "org.example.sample");
  backend.later_launch(own);
  // The callback has already run when later_launch returns, without pumping the loop, and it gets
  // both the arguments and the working directory.
  EXPECT_EQ(got, std::vector<std::string>{"halvoran://alerts in /home/u"});
  backend.instance_channel().release();
  EXPECT_TRUE(backend.instance_released());
}

}  // namespace
