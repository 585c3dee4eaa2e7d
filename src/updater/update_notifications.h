// The updater's four notifications, title and body and nothing else: an update found at
// start-up, up to date (naming this build's version), a failed check and a failed installation;
// and how they are shown: through the notification facility, the result dropped.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/app_handle.h"

namespace halvoran {

struct UpdateNotification {
  std::string title;
  std::string body;
};

UpdateNotification update_available_notification(std::string_view version);
UpdateNotification up_to_date_notification();
UpdateNotification update_check_failed_notification();
UpdateNotification install_failed_notification();

// Shown whatever the settings say; a failure to show is dropped without a record.
void show_update_notification(const platform::AppHandle& app, const UpdateNotification& notification);

}  // namespace halvoran
