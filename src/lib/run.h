// The program's start: the builder with the eight facilities in order, the command dispatcher,
// the setup hook and the window-event handler, the configuration built on its own thread,
// the application built on the given backend and its event loop entered. A failed build
// ends the process with "Halvoran Desktop: ошибка запуска trellis: <error>" and code 101.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/app.h"

namespace halvoran {

// Adds the eight facilities, in order: single-instance (later launches to on_second_instance),
// log, window-state, opener, deep-link, notification, updater, autostart (no arguments, no name).
void assemble_facilities(platform::AppBuilder& builder);

// Adds the facilities and the three handlers.
platform::AppBuilder assemble(std::shared_ptr<platform::Backend> backend);

// The report of a failed build.
std::string startup_failure_message(std::string_view error);

// Builds and runs the application on `backend`; does not return.
[[noreturn]] void run_on(std::shared_ptr<platform::Backend> backend);

// The program's start function, on the real backend; does not return.
[[noreturn]] void run();

}  // namespace halvoran
