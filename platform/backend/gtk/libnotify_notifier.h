// Native notifications through libnotify (freedesktop notifications on the session bus):
// title and body; an error when no notification server answers.
#pragma once

#include <mutex>

#include "platform/core/backend.h"

namespace platform::gtk {

class LibnotifyNotifier final : public Notifier {
 public:
  ~LibnotifyNotifier() override;
  std::expected<void, std::string> show(const std::string& title, const std::string& body) override;

 private:
  std::mutex mutex_;  // libnotify keeps process-wide state
  bool initialised_ = false;
};

}  // namespace platform::gtk
