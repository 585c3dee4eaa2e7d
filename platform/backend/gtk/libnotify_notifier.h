// Native notifications through libnotify (freedesktop notifications on the session bus):
// title and body, sent in the sender's name with its desktop entry as the "desktop-entry"
// hint and the entry's name as the icon's name (the application's icon in the icon theme); an
// error when no notification server answers.
#pragma once

#include <mutex>
#include <string>

#include "platform/core/backend.h"

namespace platform::gtk {

class LibnotifyNotifier final : public Notifier {
 public:
  ~LibnotifyNotifier() override;
  void set_sender(const std::string& app_name, const std::string& desktop_entry) override;
  std::expected<void, std::string> show(const std::string& title, const std::string& body) override;

 private:
  std::mutex mutex_;  // libnotify keeps process-wide state
  bool initialised_ = false;
  std::string app_name_;
  std::string desktop_entry_;
};

}  // namespace platform::gtk
