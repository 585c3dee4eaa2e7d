#include "src/lib/setup.h"

#include <memory>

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

  app.listen_event("deep-link://new-url", [listener_app = app](const std::string& payload) mutable {
    on_deep_link_event(listener_app, payload);
  });

  // TODO(startup): hand the deep-link facility's current link (this launch's own) to
  // handle_deep_link once the facility's service is available.
  return {};
}

}  // namespace halvoran
