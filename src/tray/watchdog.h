// The stale-data watchdog: a never-ending task that, every 120 seconds, marks the tray's status
// line as stale ("Нет связи с Halvoran · данные HH:MM") once the last status from the page is
// more than 720 seconds old on the monotonic clock.
#pragma once

#include <chrono>
#include <functional>

#include "platform/core/app_handle.h"

namespace halvoran {

// The watchdog's durations, clock and pause; the defaults are the program's. Tests replace them
// so that no test waits.
struct WatchdogTiming {
  using Clock = std::chrono::steady_clock;
  Clock::duration pause = std::chrono::seconds(120);
  Clock::duration stale_after = std::chrono::seconds(720);
  std::function<Clock::time_point()> now = &Clock::now;
  std::function<void(Clock::duration)> sleep;  // empty: the run time's blocking sleep
};

// Runs for ever: pause, then one pass, again and again.
void stale_status_watchdog(platform::AppHandle app);
void stale_status_watchdog(platform::AppHandle app, WatchdogTiming timing);

}  // namespace halvoran
