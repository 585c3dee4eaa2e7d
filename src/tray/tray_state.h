// TrayState: the tray menu's two status lines and the last status report from the page.
// The item handles never change and are used without the lock; the mutex guards only
// `last_update`, which is empty until the first report and measured on the monotonic clock.
// Never hold the lock while setting a menu text. The type lives in the namespace of its module
// path, so the missing-state message names it `halvoran_desktop_lib::tray::TrayState`.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/core/menu.h"
#include "platform/core/poison_mutex.h"

namespace halvoran {

struct LastUpdate {
  std::chrono::steady_clock::time_point received_at;
  std::string updated_hhmm;
};

}  // namespace halvoran

namespace halvoran_desktop_lib::tray {

struct TrayState {
  TrayState(platform::MenuItem status, platform::MenuItem alerts)
      : status_item(std::move(status)), alerts_item(std::move(alerts)) {}

  platform::MenuItem status_item;
  platform::MenuItem alerts_item;
  platform::PoisonMutex<std::optional<halvoran::LastUpdate>> last_update;
};

}  // namespace halvoran_desktop_lib::tray

namespace halvoran {
using halvoran_desktop_lib::tray::TrayState;
}  // namespace halvoran
