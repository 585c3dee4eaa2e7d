/*
 * Maps an activated tray item, by its id, to an action on the main window, the updater or the
 * process.
 */
#include "src/tray/menu_handler.h"

#include "platform/log/log.h"
#include "src/lib/launch_link.h"
#include "src/lib/log_targets.h"
#include "src/lib/window_ops.h"
#include "src/updater/update_checks.h"

namespace halvoran {

void on_tray_menu_event(platform::AppHandle& app, const std::string& item_id) {
  if (item_id == "open") {
    show_main_window(app);
  } else if (item_id == "settings") {
    // The held link goes first, so it cannot take the window away from the settings page opened
    // below.
    drop_held(app);
    show_main_window(app);
    navigate_main(app, "/settings");
  } else if (item_id == "check-updates") {
    // The check blocks until done, so it must not run inside the menu callback.
    app.spawn_task([check_app = app] { manual_update_check(check_app); }, "manual update check");
  } else if (item_id == "quit") {
    HLOG_INFO(log_targets::tray, "выход по команде из tray");
    app.exit_app(0);
  }
}

}  // namespace halvoran
