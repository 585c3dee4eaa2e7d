// Activation tokens of launches, and the startup sequences they stand for (a launcher's busy
// cursor or spinner lasts until the sequence ends):
// - a later launch being handled (LaunchMessage::activation_token): while a LaunchActivation
//   lives on the UI thread, a window brought forward hands the token to GTK before it is shown
//   or presented, so that the desktop lets it take the focus (xdg-activation on Wayland,
//   _NET_STARTUP_ID and the launch's user time on X11); that ends the sequence. A token that no
//   window took is ended when the LaunchActivation goes (X11);
// - this process's own launch: GTK ends its sequence on X11 when the first window maps; on
//   Wayland the first window shown is presented with the token, which uses it up. A launch that
//   ends before either (a failure) ends it with end_own_launch_sequence.
// Outside a launch's handling windows are shown and presented as GTK does by itself.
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
  bool before_taken_;
};

// Shows `window`: with the token of the later launch being handled, if there is one; else the
// first window shown on Wayland is presented with this process's own token.
void show_for_launch(GtkWindow* window);

// Presents `window`: with the launch's token and, on X11, the launch's time while a later launch
// is being handled; otherwise with the time of the user's action being handled (user_action_time.h).
void present_for_launch(GtkWindow* window);

// On a Wayland display: the token of this process's own launch, for the first window shown.
void keep_own_wayland_token(std::string token);

// UI thread, at the end of a launch that has not handed its token over: ends its startup
// sequence unless a window has (GTK keeps the launch's DESKTOP_STARTUP_ID with its display once
// it has opened one). `display_tried`: whether GTK was asked for a display; when it was not, an
// X11 display is opened for this (a later launch that no running instance took). On Wayland a
// token is only used up by a window, so there nothing is done.
void end_own_launch_sequence(bool display_tried);

}  // namespace platform::gtk
