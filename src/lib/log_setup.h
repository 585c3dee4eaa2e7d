// The program's logging settings: records of info level and above, to standard output and
// then to halvoran-desktop.log in the log folder, at most 5,000,000 bytes per file, keeping
// one file.
#pragma once

#include "platform/log/options.h"

namespace halvoran {

platform::log::LogOptions log_options();

}  // namespace halvoran
