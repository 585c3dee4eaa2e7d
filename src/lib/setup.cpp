#include "src/lib/setup.h"

#include <memory>

#include "platform/facilities/deep_link.h"
#include "src/lib/deep_link.h"
#include "src/lib/launch_link.h"
#include "src/lib/main_window.h"
#include "src/settings/settings_state.h"
#include "src/settings/settings_store.h"

namespace halvoran {

std::expected<void, std::string> setup(platform::AppHandle& app, const StartupTasks& tasks) {
  app.manage_state(std::make_shared<SettingsState>(load_settings(app)));

  if (auto window = create_main_window(app); !window) return window;
  if (auto tray = build_tray(app, tasks.watchdog); !tray) return tray;
  trigger_startup_update_check(app, tasks.startup_check);

  auto& deep_links = app.state<platform::DeepLinks>();
  deep_links.on_open_url([listener_app = app](const std::string& payload) mutable {
    on_deep_link_event(listener_app, payload);
  });

  // The link this launch was started with was announced before anyone listened: act on it as on
  // a later launch's link, once the start page has handed the window over.
  if (auto own = deep_links.current()) {
    std::vector<std::string> links;
    for (const auto& link : *own) links.push_back(link.href());
    defer_launch_links(app, std::move(links));
  }
  return {};
}

}  // namespace halvoran
