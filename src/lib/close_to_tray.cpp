/*
 * Settles a close request in one of three ways, by the stored settings and the presence of a tray
 * icon: an ordinary close, a quit, or a hidden window. The settings lock is taken twice and
 * briefly, first to copy two flags and later to record the hint. It is not held while the window
 * hides or the notification is shown.
 */
#include "src/lib/close_to_tray.h"

#include <string>

#include "platform/facilities/notification.h"
#include "platform/log/log.h"
#include "src/lib/log_targets.h"
#include "src/settings/settings_state.h"
#include "src/settings/settings_store.h"

namespace halvoran {

void on_window_event(platform::AppHandle& app, platform::Window& window,
                     platform::WindowEvent& event) {
  if (event.kind() != platform::WindowEventKind::CloseRequested) return;

  auto& state = app.state<SettingsState>();
  // Both values stand when the lock is poisoned: the window still hides, and the true hint flag
  // ends the handler before the notification and the save.
  bool close_to_tray = true;
  bool hint_shown = true;
  {
    auto settings = state.settings.lock();
    if (!settings.poisoned()) {
      close_to_tray = settings->close_to_tray;
      hint_shown = settings->first_close_hint_shown;
    }
  }
  if (!close_to_tray) return;  // the platform closes the window

  event.prevent_close();
  if (!app.tray_icon_shown()) {
    // A hidden window could not be found again: the close quits, as the tray's quit item does.
    HLOG_INFO(log_targets::lib, "выход при закрытии окна: значок в tray не показан");
    app.exit_app(0);
    return;
  }
  (void)window.hide();
  if (hint_shown) return;

  (void)app.state<platform::Notifications>().show(std::string(background_hint_notification.title),
                                                  std::string(background_hint_notification.body));

  auto settings = state.settings.lock();
  if (settings.poisoned()) return;
  settings->first_close_hint_shown = true;
  // Runs under the lock, so the settings passed on include the flag just set.
  save_settings(app, *settings);
}

}  // namespace halvoran
