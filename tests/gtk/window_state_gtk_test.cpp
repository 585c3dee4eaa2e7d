// The window-state facility on real GTK windows under Xvfb: a resized and moved window is
// written at exit, and the next run's window comes back with that size and position; a recorded
// size and position that fit no monitor come back inside the primary monitor's work area.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <glib.h>

#include "platform/facilities/window_state.h"
#include "tests/gtk/gtk_test_support.h"

namespace {

using platform::AppHandle;

// Runs an app with the window-state facility; `on_window` gets the window once it exists and
// calls `finish` repeatedly on the UI thread until it returns true, then the app ends.
int run_with_state(std::function<void(platform::Window&)> on_window,
                   std::function<bool(platform::Window&)> finish) {
  std::vector<std::unique_ptr<platform::Facility>> facilities;
  facilities.push_back(std::make_unique<platform::WindowStateFacility>());
  auto open = gtk_test::open_main("index.html");
  return gtk_test::run_app(
      gtk_test::make_context({{"/index.html", "<p>state</p>"}}), {},
      [=](AppHandle& app) -> std::expected<void, std::string> {
        if (auto made = open(app); !made) return made;
        auto window = app.get_webview_window("main");
        on_window(*window);
        // Checked whenever the loop is idle, until the window has settled.
        struct Poll {
          AppHandle app;
          std::shared_ptr<platform::Window> window;
          std::function<bool(platform::Window&)> finish;
        };
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
              auto* poll = static_cast<Poll*>(data);
              if (!poll->finish(*poll->window)) return G_SOURCE_CONTINUE;
              poll->app.exit_app(0);
              return G_SOURCE_REMOVE;
            },
            new Poll{app, window, finish}, [](gpointer data) { delete static_cast<Poll*>(data); });
        return {};
      },
      std::move(facilities));
}

bool settled(platform::Window& w, uint32_t width, uint32_t height, int32_t x, int32_t y) {
  auto size = w.inner_size();
  auto position = w.outer_position();
  return size.width == width && size.height == height && position.x == x && position.y == y;
}

TEST(WindowStateGtk, SizeAndPositionComeBackOnTheNextRun) {
  REQUIRE_DISPLAY();
  auto home = gtk_test::private_home();
  int code = run_with_state(
      [](platform::Window& w) {
        (void)w.set_size({700, 500});
        (void)w.set_position({40, 50});
      },
      [](platform::Window& w) { return settled(w, 700, 500, 40, 50); });
  ASSERT_EQ(code, 0);

  auto file = home / "config" / "org.example.gtktest" / ".window-state.json";
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(platform::read_window_states(text),
            (platform::WindowStates{{"main", {700, 500, 40, 50, 40, 50, false, true, true, false}}}))
      << text;

  // Created at 800 x 600 by its spec, the window of the next run takes the saved state.
  code = run_with_state([](platform::Window&) {},
                        [](platform::Window& w) { return settled(w, 700, 500, 40, 50); });
  EXPECT_EQ(code, 0);
}

TEST(WindowStateGtk, AHugeRecordedWindowComesBackInsideTheMonitor) {
  REQUIRE_DISPLAY();
  auto home = gtk_test::private_home();
  const auto file = home / "config" / "org.example.gtktest" / ".window-state.json";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << platform::window_states_text(
      {{"main", {2147483647, 2147483647, 2147483647, 2147483647, 0, 0, false, true, true, false}}});

  int code = run_with_state([](platform::Window&) {},
                            [](platform::Window& w) {
                              const auto areas = w.monitor_work_areas();
                              if (areas.empty()) return false;
                              // Under Xvfb: scale 1, so logical and physical pixels agree.
                              const platform::Placement fitted =
                                  platform::fit_to_monitors({{2147483647, 2147483647}, {2147483647, 2147483647}},
                                                            /*position_known=*/true, {},
                                                            {w.min_inner_size().width, w.min_inner_size().height},
                                                            areas);
                              return fitted.position == areas[0].position &&
                                     settled(w, fitted.size.width, fitted.size.height, fitted.position.x,
                                             fitted.position.y);
                            });
  EXPECT_EQ(code, 0);
}

}  // namespace
