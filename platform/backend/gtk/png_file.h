// Writes straight RGBA pixels as a PNG file (libpng), for tray hosts that read icons by path.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/core/app_context.h"

namespace platform::gtk {

std::expected<void, std::string> write_png_file(const std::filesystem::path& path,
                                                const RgbaImage& image);

}  // namespace platform::gtk
