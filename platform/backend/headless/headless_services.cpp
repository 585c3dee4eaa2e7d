/*
 * Answers the service calls from the state in Impl instead of the operating system. A call that
 * can fail first looks at its switch under the shared mutex and returns a copy of the error;
 * otherwise it records its arguments or reads what earlier calls recorded. Callbacks are stored
 * here but not called, so no foreign code runs while the mutex is held.
 */
#include "platform/backend/headless/headless_impl.h"

namespace platform::headless {

// The failure switch and the text have separate mutexes, taken one after the other and not nested,
// so no lock order has to be kept between them. On failure the old text stays.
std::expected<void, std::string> HeadlessMenuItem::set_text(const std::string& text) {
  {
    std::lock_guard lock(owner_.mutex);
    if (owner_.text_failure) return std::unexpected(*owner_.text_failure);
  }
  std::lock_guard lock(mutex_);
  text_ = text;
  return {};
}

std::string HeadlessMenuItem::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::expected<std::shared_ptr<NativeMenuItem>, std::string> HeadlessTray::create_menu_item(
    const std::string&, const std::string& text, bool) {
  std::lock_guard lock(owner_.mutex);
  if (owner_.item_failure) return std::unexpected(*owner_.item_failure);
  // The id and the enabled flag are ignored; the new item knows only its text and its owner.
  return std::make_shared<HeadlessMenuItem>(owner_, text);
}

std::expected<void, std::string> HeadlessTray::create_icon(
    const TraySpec& spec, std::string_view, std::function<void(const std::string&)> on_menu_event) {
  std::lock_guard lock(owner_.mutex);
  if (owner_.tray_failure) return std::unexpected(*owner_.tray_failure);
  // Icons add up: a second successful call appends another entry and leaves the first in place.
  owner_.trays.push_back(TrayIcon{spec, std::move(on_menu_event)});
  return {};
}

bool HeadlessTray::icon_shown() const {
  std::lock_guard lock(owner_.mutex);
  // Needs both the switch and a recorded icon, so it is false before the first successful
  // create_icon even though `tray_shown` starts as true.
  return owner_.tray_shown && !owner_.trays.empty();
}

void HeadlessNotifier::set_sender(const std::string& app_name, const std::string& desktop_entry) {
  std::lock_guard lock(owner_.mutex);
  // Cannot fail, and a later call replaces the earlier pair.
  owner_.notification_sender = {app_name, desktop_entry};
}

std::expected<void, std::string> HeadlessNotifier::show(const std::string& title,
                                                        const std::string& body) {
  std::lock_guard lock(owner_.mutex);
  if (owner_.notify_failure) return std::unexpected(*owner_.notify_failure);
  owner_.notifications.push_back(Notification{title, body});
  return {};
}

std::expected<void, std::string> HeadlessOpener::open(std::string_view url_or_path) {
  std::lock_guard lock(owner_.mutex);
  if (owner_.opener_failure) return std::unexpected(*owner_.opener_failure);
  // Copies the text, since the view may not outlive the call. Opening the same target twice gives
  // two entries.
  owner_.opened.emplace_back(url_or_path);
  return {};
}

std::expected<void, std::string> HeadlessAutostart::enable(const AutostartEntry& entry) {
  std::lock_guard lock(owner_.mutex);
  if (owner_.autostart_failure) return std::unexpected(*owner_.autostart_failure);
  // Entries are keyed by name, so enabling the same name again overwrites the earlier entry.
  owner_.autostart_entries[entry.name] = entry;
  return {};
}

std::expected<void, std::string> HeadlessAutostart::disable(std::string_view name) {
  std::lock_guard lock(owner_.mutex);
  if (owner_.autostart_failure) return std::unexpected(*owner_.autostart_failure);
  // Erasing a name that was not enabled changes nothing and still counts as success.
  owner_.autostart_entries.erase(std::string(name));
  return {};
}

std::expected<bool, std::string> HeadlessAutostart::is_enabled(std::string_view name) {
  std::lock_guard lock(owner_.mutex);
  if (owner_.autostart_failure) return std::unexpected(*owner_.autostart_failure);
  return owner_.autostart_entries.contains(std::string(name));
}

std::expected<InstanceRole, std::string> HeadlessInstanceChannel::acquire(
    std::string_view key, const LaunchMessage& own,
    std::function<void(LaunchMessage)> on_later_launch) {
  std::lock_guard lock(owner_.mutex);
  // Stored before the case is chosen, so the key can be read back whatever the role turns out to
  // be.
  owner_.instance_key = std::string(key);
  switch (owner_.other) {
    case HeadlessBackend::OtherInstance::Reachable:
      owner_.handed_over.push_back(own);
      return InstanceRole::HandedOver;
    case HeadlessBackend::OtherInstance::Unanswered:
      return InstanceRole::Unanswered;
    case HeadlessBackend::OtherInstance::None:
      break;
  }
  // Reached only when there is no other instance; in the two cases above the callback is dropped
  // with the parameter.
  owner_.on_later_launch = std::move(on_later_launch);
  return InstanceRole::Primary;
}

void HeadlessInstanceChannel::release() {
  std::lock_guard lock(owner_.mutex);
  owner_.instance_released = true;
  // Also lets go of whatever the callback captured.
  owner_.on_later_launch = nullptr;
}

// Only joins names and creates no folder: with a home of /tmp/h, "config" gives /tmp/h/config.
std::expected<std::filesystem::path, std::string> HeadlessPaths::under_home(const char* folder) {
  std::lock_guard lock(owner_.mutex);
  if (owner_.paths_unknown) return std::unexpected(std::string("the home folder is unknown"));
  return owner_.home / folder;
}

std::expected<std::filesystem::path, std::string> HeadlessPaths::config_home() { return under_home("config"); }
std::expected<std::filesystem::path, std::string> HeadlessPaths::data_home() { return under_home("data"); }
std::expected<std::filesystem::path, std::string> HeadlessPaths::runtime_dir() { return under_home("runtime"); }
std::expected<std::filesystem::path, std::string> HeadlessPaths::cache_home() { return under_home("cache"); }
std::expected<std::filesystem::path, std::string> HeadlessPaths::current_exe() {
  auto bin = under_home("bin");
  // Passes the failure on; reading `*bin` without a value would be undefined behaviour.
  if (!bin) return bin;
  return *bin / "app";
}

}  // namespace platform::headless
