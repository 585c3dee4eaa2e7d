// The running instance's part of a later launch: bring the main window forward, then hand the
// first "halvoran://" argument of the later launch's command line to the deep-link handler,
// unless the deep-link facility's announcement of the same launch has been handled already.
#pragma once

#include <string>
#include <vector>

#include "platform/core/app_handle.h"

namespace halvoran {

// `args` is the later launch's argument list, program path first; `cwd` is not used.
void on_second_instance(platform::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace halvoran
