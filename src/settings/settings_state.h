// SettingsState: the one process-wide holder of the desktop settings, a poisonable mutex
// around the record. Registered once by the setup hook; every reader and writer locks it
// only for the few steps that touch the record, and a changer saves while still holding it.
// The type lives in the namespace of its module path, so the missing-state message names it
// `halvoran_desktop_lib::settings::SettingsState`.
#pragma once

#include "platform/core/poison_mutex.h"
#include "src/settings/desktop_settings.h"

namespace halvoran_desktop_lib::settings {

struct SettingsState {
  explicit SettingsState(halvoran::DesktopSettings initial = {}) : settings(initial) {}

  platform::PoisonMutex<halvoran::DesktopSettings> settings;
};

}  // namespace halvoran_desktop_lib::settings

namespace halvoran {
using halvoran_desktop_lib::settings::SettingsState;
}  // namespace halvoran
