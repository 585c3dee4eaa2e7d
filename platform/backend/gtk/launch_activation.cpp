#include "platform/backend/gtk/launch_activation.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "platform/backend/gtk/user_action_time.h"

namespace platform::gtk {
namespace {

// UI thread only: the token of the later launch being handled, whether a window has taken it,
// and this process's own token while the first window on Wayland has yet to be presented with it.
std::string current;
bool current_taken = false;
std::string own_wayland;

// The launcher's event time that an X11 startup id carries after "_TIME"; GDK_CURRENT_TIME when
// it carries none.
guint32 time_of(const std::string& token) {
  const size_t mark = token.rfind("_TIME");
  if (mark == std::string::npos) return GDK_CURRENT_TIME;
  const char* at = token.c_str() + mark + 5;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(at, &end, 10);
  if (end == at || errno != 0 || value > G_MAXUINT32) return GDK_CURRENT_TIME;
  return guint32(value);
}

// Before `window` is shown or presented: gives it the launch's token.
void take_launch_activation(GtkWindow* window) {
  current_taken = true;
  gtk_window_set_startup_id(window, current.c_str());
#ifdef GDK_WINDOWING_WAYLAND
  // GTK presents a Wayland window with the display's token, asking for one of its own when it has
  // none; compositors refuse that one to a program that has not got the focus.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    gdk_wayland_display_set_startup_notification_id(display, current.c_str());
  }
#endif
}

}  // namespace

LaunchActivation::LaunchActivation(std::string token)
    : before_(std::exchange(current, std::move(token))),
      before_taken_(std::exchange(current_taken, false)) {}

LaunchActivation::~LaunchActivation() {
  // No window came forward with it (none there yet, or none asked to): the launcher still waits.
  if (!current.empty() && !current_taken) gdk_notify_startup_complete_with_id(current.c_str());
  current = std::move(before_);
  current_taken = before_taken_;
}

void show_for_launch(GtkWindow* window) {
  if (!current.empty()) {
    take_launch_activation(window);
    gtk_widget_show(GTK_WIDGET(window));
    return;
  }
  gtk_widget_show(GTK_WIDGET(window));
  if (own_wayland.empty()) return;
  LaunchActivation own(std::exchange(own_wayland, {}));
  present_for_launch(window);
}

void present_for_launch(GtkWindow* window) {
  if (current.empty()) {
    gtk_window_present_with_time(window, user_action_time());
    return;
  }
  // Once taken (the window was shown for this launch), the token stays with the window: on X11
  // setting it again would end the sequence a second time.
  if (!current_taken) take_launch_activation(window);
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) time = time_of(current);
#endif
  gtk_window_present_with_time(window, time);
}

void keep_own_wayland_token(std::string token) { own_wayland = std::move(token); }

void end_own_launch_sequence(bool display_tried) {
  if (!display_tried) {
    if (!g_getenv("DESKTOP_STARTUP_ID")) return;  // no X11 launcher waits for this launch
    gdk_set_allowed_backends("x11");
    if (!gdk_init_check(nullptr, nullptr)) return;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  gdk_notify_startup_complete();  // GTK's own record: nothing when a window has ended it
  gdk_display_sync(display);      // the process ends right after: the message must be out
}

}  // namespace platform::gtk
