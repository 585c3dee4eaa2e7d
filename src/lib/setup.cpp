#include "src/lib/setup.h"

#include <memory>

#include "platform/facilities/deep_link.h"
#include "src/lib/deep_link.h"
#include "src/lib/main_window.h"
#include "src/settings/settings_state.h"
#include "src/settings/settings_store.h"

namespace halvoran {

std::expected<void, std::string> setup(platform::AppHandle& app, const StartupTasks& tasks) {
  app.manage_state(std::make_shared<SettingsState>(load_settings(app)));

  if (auto window = create_main_window(app); !window) return window;
  if (auto tray = build_tray(app, tasks.watchdog); !tray) return tray;
  trigger_startup_update_check(app, tasks.startup_check);

  listen_for_deep_links(app);

  // The link this launch was started with was announced before anyone listened: it is handled
  // like a later launch's link, and as the window has just opened on the start page, a route
  // waits for the hand-over.
  if (auto own = app.state<platform::DeepLinks>().current()) {
    for (const auto& link : *own) handle_deep_link(app, link.href());
  }
  return {};
}

}  // namespace halvoran
