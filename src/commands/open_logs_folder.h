// open_logs_folder: opens the program's log folder with the system's default handler.
#pragma once

#include <expected>
#include <string>

#include "platform/core/app_handle.h"

namespace halvoran {

// Errors: the path error's own text ("unknown path") when the folder cannot be determined,
// "open failed" (logged) when the handler fails.
std::expected<void, std::string> open_logs_folder(platform::AppHandle& app);

}  // namespace halvoran
