// What a backend calls into the core besides `invoke` (ipc.h). UI thread; both guard themselves.
#pragma once

#include <string_view>

#include "platform/core/app_handle.h"
#include "platform/core/window.h"

namespace platform {

// Delivers a window event to the facilities, then to the app's listeners. For CloseRequested
// a page of the window listening to kCloseRequestedEvent then keeps the window open and gets the
// event; the backend destroys the window afterwards unless event.close_prevented(). For
// Destroyed the window leaves the app's registry, and when it was the last one the loop ends
// with 0.
void deliver_window_event(const AppHandle& app, Window& window, WindowEvent& event);

// A new document was committed in the window's main frame: the old page's event listeners go.
void page_changed(const AppHandle& app, std::string_view window_label);

}  // namespace platform
