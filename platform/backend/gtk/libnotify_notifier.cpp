#include "platform/backend/gtk/libnotify_notifier.h"

#include <libnotify/notify.h>

namespace platform::gtk {

LibnotifyNotifier::~LibnotifyNotifier() {
  std::lock_guard lock(mutex_);
  if (initialised_) notify_uninit();
}

std::expected<void, std::string> LibnotifyNotifier::show(const std::string& title,
                                                         const std::string& body) {
  std::lock_guard lock(mutex_);
  if (!initialised_) {
    const char* name = g_get_application_name();
    if (!notify_init(name ? name : "trellis")) return std::unexpected("cannot initialise libnotify");
    initialised_ = true;
  }
  NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  GError* error = nullptr;
  gboolean shown = notify_notification_show(notification, &error);
  g_object_unref(notification);
  if (!shown) {
    std::string message = error ? error->message : "the notification was not shown";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  return {};
}

}  // namespace platform::gtk
