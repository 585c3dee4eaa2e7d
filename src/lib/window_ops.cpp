/*
 * Both operations hold the window by shared_ptr and make their window calls in a closure run
 * synchronously on the UI thread.
 */
#include "src/lib/window_ops.h"

#include <memory>
#include <string>

#include "config/deployment_values.h"
#include "platform/log/log.h"
#include "platform/url/url.h"
#include "src/lib/log_targets.h"
#include "src/lib/main_window.h"

namespace halvoran {

void show_main_window(platform::AppHandle& app) {
  std::shared_ptr<platform::Window> window = app.get_webview_window(kMainWindowLabel);
  if (!window) return;
  // Window methods belong to the UI thread; this runs at once when already there.
  app.run_on_ui_thread_sync([&window] {
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
  });
}

void navigate_main(platform::AppHandle& app, std::string_view route) {
  std::shared_ptr<platform::Window> window = app.get_webview_window(kMainWindowLabel);
  if (!window) return;
  std::string text = std::string(config::deployment::kRemoteOrigin) + std::string(route);
  auto target = platform::url::Url::parse(text);
  if (!target) return;
  // This error stands if the closure never runs, so an ended event loop is logged as a failed
  // navigation and not taken for success.
  platform::WindowResult done = std::unexpected(std::string("the event loop has ended"));
  // Capturing locals by reference relies on the call being synchronous.
  app.run_on_ui_thread_sync([&] { done = window->navigate(*target); });
  if (!done) {
    HLOG_WARN(log_targets::lib, "навигация {} не удалась: {}", route, done.error());
  }
}

}  // namespace halvoran
