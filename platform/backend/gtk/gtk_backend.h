// The real Linux backend: GTK 3 windows with WebKitGTK web views, the GLib main loop as the UI
// loop, Ayatana/GtkStatusIcon tray, libnotify notifications, GIO opener, XDG autostart entries,
// XDG base folders and a per-user socket as the single-instance guard. Its windows carry the
// application identifier as program name and class (WM_CLASS, Wayland application id).
//
//   auto backend = platform::gtk::create_backend();   // on the main thread
//   if (!backend) { /* no display */ }
//   auto builder = platform::create_app_builder(*backend);
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/core/backend.h"

namespace platform::gtk {

// Initialises GTK on the calling thread, which becomes the UI thread. Fails when GTK cannot
// open a display. The process's own launch is read from /proc/self/cmdline and its working
// directory.
std::expected<std::shared_ptr<Backend>, std::string> create_backend();

}  // namespace platform::gtk
