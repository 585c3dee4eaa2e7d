// Waits, with the headless loop running, until every task the app spawned so far has ended.
#pragma once

#include "platform/backend/headless/headless_backend.h"
#include "platform/core/app_handle.h"

namespace platform::headless {

// Runs the loop meanwhile, since a task may wait for the UI thread. False when the loop ended
// (the app quit) before the tasks did; it still returns only once they have. The app must not
// be stopped meanwhile.
bool wait_for_tasks(const AppHandle& app, HeadlessBackend& backend);

}  // namespace platform::headless
