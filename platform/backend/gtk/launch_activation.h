// The activation token of the later launch being handled (LaunchMessage::activation_token): while
// a LaunchActivation lives on the UI thread, a window brought forward hands the token to GTK
// before it is shown or presented, so that the desktop lets it take the focus (xdg-activation on
// Wayland, _NET_STARTUP_ID and the launch's user time on X11). Outside that handling windows are
// shown and presented as GTK does by itself.
#pragma once

#include <string>

#include <gtk/gtk.h>

namespace platform::gtk {

class LaunchActivation {
 public:
  explicit LaunchActivation(std::string token);
  ~LaunchActivation();
  LaunchActivation(const LaunchActivation&) = delete;
  LaunchActivation& operator=(const LaunchActivation&) = delete;

 private:
  std::string before_;  // an enclosing launch's token
};

// Before `window` is shown: gives it the launch's token, if one is being handled.
void take_launch_activation(GtkWindow* window);

// Presents `window`: with the launch's token and, on X11, the launch's time while a later launch
// is being handled; otherwise with the time of the user's action being handled (user_action_time.h).
void present_for_launch(GtkWindow* window);

}  // namespace platform::gtk
