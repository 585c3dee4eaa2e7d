/*
 * Sends notifications through libnotify, which is initialised by the first show, not by the
 * constructor. A single mutex covers sender changes, sending and teardown, so a show never sees a
 * half-changed sender.
 */
#include "platform/backend/gtk/libnotify_notifier.h"

#include <libnotify/notify.h>

namespace platform::gtk {

LibnotifyNotifier::~LibnotifyNotifier() {
  std::lock_guard lock(mutex_);
  if (initialised_) notify_uninit();
}

void LibnotifyNotifier::set_sender(const std::string& app_name, const std::string& desktop_entry) {
  std::lock_guard lock(mutex_);
  app_name_ = app_name;
  desktop_entry_ = desktop_entry;
  // Before initialisation the name is only stored; the first show passes it on.
  if (initialised_) notify_set_app_name(app_name_.c_str());
}

std::expected<void, std::string> LibnotifyNotifier::show(const std::string& title,
                                                         const std::string& body) {
  std::lock_guard lock(mutex_);
  if (!initialised_) {
    const char* name = app_name_.empty() ? g_get_application_name() : app_name_.c_str();
    if (!notify_init(name ? name : "trellis")) return std::unexpected("cannot initialise libnotify");
    // Set only on success, so a failed attempt is repeated by the next show and the destructor
    // shuts down only what was started.
    initialised_ = true;
  }
  NotifyNotification* notification = notify_notification_new(
      title.c_str(), body.c_str(), desktop_entry_.empty() ? nullptr : desktop_entry_.c_str());
  if (!desktop_entry_.empty()) {
    notify_notification_set_hint_string(notification, "desktop-entry", desktop_entry_.c_str());
  }
  GError* error = nullptr;
  gboolean shown = notify_notification_show(notification, &error);
  // The error is a separate object and stays readable after this.
  g_object_unref(notification);
  if (!shown) {
    std::string message = error ? error->message : "the notification was not shown";
    g_clear_error(&error);
    return std::unexpected(message);
  }
  return {};
}

}  // namespace platform::gtk
