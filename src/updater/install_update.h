// install_update: downloads a found update through the updater facility (progress as debug
// records), which verifies it and hands it to the installer; once the installer has started
// the process ends inside. A failure (an installer that did not start included) is logged as a
// warning and shown as install_failed_notification. At most one installation runs in the
// process: an update found while one is under way is dropped with an info record.
#pragma once

#include "platform/core/app_handle.h"
#include "platform/updater/updater.h"

namespace halvoran {

void install_update(platform::AppHandle app, platform::updater::Update update);

}  // namespace halvoran
