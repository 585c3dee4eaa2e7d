// Links of the program's own scheme "halvoran": the station identifier test, the routing of a
// link to a page of the web application or to an update check, and the listener of the
// deep-link facility's "deep-link://new-url" event. Each link is acted on once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/app_handle.h"

namespace halvoran {

// 1 to 64 bytes, each of a-z, 0-9, "_" or "-".
bool is_valid_station_id(std::string_view id);

// What an accepted link asks for: a route of the web application, or an update check.
struct UpdateAction {
  friend bool operator==(const UpdateAction&, const UpdateAction&) = default;
};
using DeepLinkTarget = std::variant<std::string, UpdateAction>;

// Validates a link and maps it through the routing table; nullopt when it is refused.
std::optional<DeepLinkTarget> deep_link_target(std::string_view link);

// One link: a refused link is only logged; an accepted route shows the main window and, while
// the start page is shown, waits for its hand-over (launch_link.h); otherwise the link is acted
// on now.
void handle_deep_link(platform::AppHandle& app, std::string_view link);

// Acts on an accepted link now: logs it, shows the main window and opens the route (dropping any
// route that waits), or starts a manual update check.
void act_on_deep_link(platform::AppHandle& app, const DeepLinkTarget& target);

// Listener of "deep-link://new-url": the payload is a JSON array of absolute URLs; an unreadable
// payload drops the whole event, otherwise each URL's serialization goes to handle_deep_link.
void on_deep_link_event(platform::AppHandle& app, const std::string& payload_json);

// Subscribes on_deep_link_event to the deep-link facility's event for the life of the process.
void listen_for_deep_links(platform::AppHandle& app);

// True when the deep-link facility has announced the link that a later launch's argument list
// `args` carries and the listener heard it: that launch's link has been handled already.
bool launch_link_announced(platform::AppHandle& app, const std::vector<std::string>& args);

}  // namespace halvoran
