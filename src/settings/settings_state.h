// SettingsState: the one process-wide holder of the desktop settings, a poisonable mutex
// around the record. Registered once by the setup hook; every reader and writer locks it
// only for the few steps that touch the record, and a changer saves while still holding it.
#pragma once

#include "platform/core/poison_mutex.h"
#include "src/settings/desktop_settings.h"

namespace halvoran {

struct SettingsState {
  explicit SettingsState(DesktopSettings initial = {}) : settings(initial) {}

  platform::PoisonMutex<DesktopSettings> settings;
};

}  // namespace halvoran
