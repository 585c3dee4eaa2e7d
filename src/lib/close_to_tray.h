// Close to tray: the window-event handler that answers a close request with keep-open and
// hides the window while close_to_tray is on, and shows the one-time background hint the
// first time (remembered in first_close_hint_shown). With close_to_tray off the platform
// closes the window; a poisoned settings lock hides without a hint and saves nothing. While
// the desktop shows no tray icon, a close that would hide quits instead (exit code 0, the
// clean-up of the tray's quit item), without a hint.
#pragma once

#include <string_view>

#include "platform/core/app_handle.h"
#include "platform/core/window.h"

namespace halvoran {

struct HintNotification {
  std::string_view title;
  std::string_view body;
};

inline constexpr HintNotification background_hint_notification{
    "Halvoran работает в фоне",
    "Приложение продолжит следить за станциями. Открыть — из значка в меню-баре; "
    "выйти полностью — «Выйти из Halvoran».",
};

void on_window_event(platform::AppHandle& app, platform::Window& window,
                     platform::WindowEvent& event);

}  // namespace halvoran
