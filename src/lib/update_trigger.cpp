/*
 * Copies two settings flags under the lock, then starts the check as a task once the lock is
 * released.
 */
#include "src/lib/update_trigger.h"

#include "src/settings/settings_state.h"

namespace halvoran {

void trigger_startup_update_check(platform::AppHandle& app, StartupCheck check) {
  bool run_check = true;
  bool download = false;
  {
    auto settings = app.state<SettingsState>().settings.lock();
    if (!settings.poisoned()) {
      run_check = settings->auto_check_updates;
      download = settings->auto_download_updates;
    }
  }
  if (!run_check) return;
  // The task owns its copy of the handle and flag, so it can outlive this call.
  app.spawn_task([check = std::move(check), task_app = app, download] { check(task_app, download); },
                 "start-up update check");
}

}  // namespace halvoran
