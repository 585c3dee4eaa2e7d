// The tray icon's image as a PNG file, for tray hosts that read icons by path. It is kept with
// the application's other runtime files (instance_file_stem) as "<stem>-tray-<pid>-<icon>.png"
// and removed when the process ends, whichever way it ends through the platform (exit_files.h);
// files left by processes that are gone (killed, crashed) are removed when a new one is written.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/app_context.h"
#include "platform/core/backend.h"

namespace platform::gtk {

// Writes `image` as the file of the icon `icon_id` of the application `app_id`; its path.
std::expected<std::filesystem::path, std::string> write_tray_image(Paths& paths, std::string_view app_id,
                                                                   std::string_view icon_id,
                                                                   const RgbaImage& image);

}  // namespace platform::gtk
