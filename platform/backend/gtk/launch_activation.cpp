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

// UI thread only.
std::string current;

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

}  // namespace

LaunchActivation::LaunchActivation(std::string token)
    : before_(std::exchange(current, std::move(token))) {}

LaunchActivation::~LaunchActivation() { current = std::move(before_); }

void take_launch_activation(GtkWindow* window) {
  if (current.empty()) return;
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

void present_for_launch(GtkWindow* window) {
  if (current.empty()) {
    gtk_window_present_with_time(window, user_action_time());
    return;
  }
  take_launch_activation(window);
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) time = time_of(current);
#endif
  gtk_window_present_with_time(window, time);
}

}  // namespace platform::gtk
