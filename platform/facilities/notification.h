// Native notifications ("notification"): registers Notifications, which hands a title and a
// body to the backend's notifier (sent in the product's name, with the identifier as the
// desktop entry), and gives every page its Notification object
// (notification_page_script). Page calls of the facility are not taken.
#pragma once

#include "platform/core/backend.h"
#include "platform/core/facility.h"
#include "platform/scripts/facility_page_scripts.h"

namespace platform {

// The service the facility registers (state<Notifications>()); any thread.
class Notifications {
 public:
  explicit Notifications(Notifier& notifier) : notifier_(notifier) {}
  std::expected<void, std::string> show(const std::string& title, const std::string& body) const {
    return notifier_.show(title, body);
  }

 private:
  Notifier& notifier_;
};

class NotificationFacility final : public Facility {
 public:
  std::string_view name() const override { return "notification"; }
  std::expected<void, std::string> setup(AppHandle& app, const nlohmann::json*) override {
    Notifier& notifier = app.backend().notifier();
    notifier.set_sender(app.context().product_name, app.context().identifier);
    app.manage_state(std::make_shared<Notifications>(notifier));
    return {};
  }
  std::vector<std::string_view> page_scripts() const override { return {notification_page_script()}; }
};

}  // namespace platform
