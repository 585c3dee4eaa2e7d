#include "src/tray/watchdog.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/core/task_runtime.h"
#include "src/tray/tray_state.h"

namespace halvoran {
namespace {

// One pass: the stale text to set, or nothing. Decided and copied under the tray lock.
std::optional<std::string> stale_text(TrayState& tray, const WatchdogTiming& timing) {
  auto guard = tray.last_update.lock();
  if (guard.poisoned() || !guard->has_value()) return std::nullopt;
  const LastUpdate& last = **guard;
  const auto now = timing.now();
  const auto elapsed = now > last.received_at ? now - last.received_at
                                              : WatchdogTiming::Clock::duration::zero();
  if (elapsed <= timing.stale_after) return std::nullopt;
  return fmt::format("Нет связи с Halvoran · данные {}", last.updated_hhmm);
}

}  // namespace

void stale_status_watchdog(platform::AppHandle app) {
  stale_status_watchdog(std::move(app), WatchdogTiming{});
}

void stale_status_watchdog(platform::AppHandle app, WatchdogTiming timing) {
  for (;;) {
    if (timing.sleep) {
      timing.sleep(timing.pause);
    } else {
      platform::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(timing.pause));
    }
    TrayState& tray = app.state<TrayState>();
    // The lock is released before the text is set: setting it waits for the UI thread, which
    // may itself be waiting for the lock inside update_tray_status.
    if (std::optional<std::string> text = stale_text(tray, timing)) {
      (void)tray.status_item.set_text(std::move(*text));
    }
  }
}

}  // namespace halvoran
