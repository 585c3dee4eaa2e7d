/*
 * Checks an alert from the page, consults the user's setting and shows the notification. Cheap
 * checks of the payload and route come first, so a malformed request is refused even when
 * notifications are off.
 */
#include "src/commands/notify_alert.h"

#include "platform/facilities/notification.h"
#include "platform/log/log.h"
#include "src/lib/deep_link.h"
#include "src/lib/log_targets.h"

namespace halvoran {
namespace {

constexpr std::size_t kMaxTitleChars = 120;
constexpr std::size_t kMaxBodyChars = 400;
constexpr std::string_view kStationsPrefix = "/stations/";

// Unicode scalar values of a UTF-8 text: every byte that does not continue a sequence.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for them. A
    // two-byte letter such as C3 A9 counts once.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

bool is_alert_route(std::string_view route) {
  switch (route.size()) {
    case 7: return route == "/alerts";
    case 9: return route == "/stations" || route == "/settings";
    default:
      // The prefix is 10 bytes long, so these bounds leave 1 to 64 bytes for the identifier;
      // "/stations/" alone is refused.
      if (route.size() < 11 || route.size() > 74) return false;
      return route.starts_with(kStationsPrefix) &&
             is_valid_station_id(route.substr(kStationsPrefix.size()));
  }
}

std::expected<void, std::string> notify_alert(platform::AppHandle& app, SettingsState& state,
                                              std::string title, std::string body,
                                              std::string route) {
  if (title.empty() || scalar_count(title) > kMaxTitleChars || scalar_count(body) > kMaxBodyChars) {
    return std::unexpected(std::string("bad payload"));
  }
  if (!is_alert_route(route)) {
    HLOG_WARN(log_targets::commands, "notify_alert: отвергнут маршрут вне whitelist");
    return std::unexpected(std::string("bad route"));
  }
  bool enabled = true;  // a poisoned lock counts as on
  {
    // The inner scope releases the lock before the notification is shown, so the settings are not
    // held during that call.
    auto guard = state.settings.lock();
    if (!guard.poisoned()) enabled = guard->notifications_enabled;
  }
  // Switched-off notifications count as success.
  if (!enabled) return {};
  auto shown = app.state<platform::Notifications>().show(title, body);
  if (!shown) {
    HLOG_WARN(log_targets::commands, "нативное уведомление не показалось: {}", shown.error());
    return std::unexpected(std::string("notify failed"));
  }
  return {};
}

}  // namespace halvoran
