// The one step that end_process (fatal.h) takes before the process ends, on whichever thread ends
// it, at most once per process: a backend's last word to its desktop (the GTK backend ends its
// launch's startup sequence there). A later set_last_step replaces the step; an exception from
// it is dropped.
#pragma once

#include <functional>

namespace platform {

void set_last_step(std::function<void()> step);

// Called by end_process: takes the step, unless it has been taken already.
void take_last_step() noexcept;

}  // namespace platform
