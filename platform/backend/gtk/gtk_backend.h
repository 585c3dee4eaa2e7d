// The real Linux backend: GTK 3 windows with WebKitGTK web views, the GLib main loop as the UI
// loop, Ayatana/GtkStatusIcon tray, libnotify notifications, GIO opener, XDG autostart entries,
// XDG base folders and a per-user socket as the single-instance guard. Its windows carry the
// application identifier as program name and class (WM_CLASS, Wayland application id).
//
//   auto backend = platform::gtk::create_backend();   // on the main thread
//   if (!backend) { /* no display */ }
// A program whose first facility is the single-instance guard opens the display only once the
// guard has made it the primary instance (DisplayOpening::OncePrimary), so that a later launch
// hands over where no display can be opened (a terminal without one, a script).
//   auto builder = platform::create_app_builder(*backend);
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/core/backend.h"

namespace platform::gtk {

enum class DisplayOpening {
  AtOnce,      // here: fails when GTK cannot open a display
  OncePrimary  // when the guard makes this launch the primary instance (its acquire then fails
               // without a display), or at the first window
};

// Makes the calling thread the UI thread, where GTK is initialised when the display is opened.
// The process's own launch is read from /proc/self/cmdline, its working directory and its
// activation token (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID). The backend takes the
// process's last step (last_step.h): a launch that neither brought a window up nor handed its
// token over ends the startup sequence its launcher began (launch_activation.h).
std::expected<std::shared_ptr<Backend>, std::string> create_backend(
    DisplayOpening opening = DisplayOpening::AtOnce);

}  // namespace platform::gtk
