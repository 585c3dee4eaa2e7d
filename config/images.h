// The program's compiled-in pixel images, decoded from icons/ when the program is built:
// the default window icon (32x32) and the tray image (44x44, black sun on transparency).
// Pixels are 8-bit RGBA, straight alpha, rows from the top; they stay in constant data.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/app_context.h"

namespace halvoran::config {

using RgbaImage = platform::RgbaImage;

RgbaImage default_window_icon();
RgbaImage tray_image();

}  // namespace halvoran::config
