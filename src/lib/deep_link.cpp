#include "src/lib/deep_link.h"

#include <array>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/facilities/deep_link.h"
#include "platform/log/log.h"
#include "platform/url/url.h"
#include "src/lib/launch_link.h"
#include "src/lib/log_targets.h"
#include "src/lib/window_ops.h"
#include "src/updater/update_checks.h"

namespace halvoran {
namespace {

constexpr std::string_view kScheme = "halvoran";

// Routes of the hosts that take no path segment.
struct HostRoute {
  std::string_view host;
  std::string_view route;  // empty: the update action
};
constexpr std::array<HostRoute, 5> kBareHosts{{
    {"alerts", "/alerts"},
    {"update", ""},
    {"stations", "/stations"},
    {"settings", "/settings"},
    {"dashboard", "/stations"},
}};

bool has_escaped_dot(std::string_view link) {
  std::string lower(link);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("%2e") != std::string::npos;
}

// The path with its leading and trailing "/" removed, split at "/", empty pieces dropped.
std::vector<std::string_view> path_pieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) pieces.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Registered once the listener is subscribed: from then on the facility's announcements are heard.
struct DeepLinkListener {};

}  // namespace

bool is_valid_station_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<DeepLinkTarget> deep_link_target(std::string_view link) {
  if (link.find("..") != std::string_view::npos) return std::nullopt;
  if (has_escaped_dot(link)) return std::nullopt;
  auto url = platform::url::Url::parse(link);
  if (!url) return std::nullopt;
  if (url->scheme() != kScheme) return std::nullopt;
  const std::string& host = url->host();  // opaque host: letter case kept
  std::string path = url->path();
  auto pieces = path_pieces(path);
  if (pieces.empty()) {
    for (const HostRoute& row : kBareHosts) {
      if (row.host != host) continue;
      if (row.route.empty()) return DeepLinkTarget{UpdateAction{}};
      return DeepLinkTarget{std::string(row.route)};
    }
    return std::nullopt;
  }
  if (pieces.size() == 1 && host == "stations" && is_valid_station_id(pieces[0])) {
    return DeepLinkTarget{"/stations/" + std::string(pieces[0])};
  }
  return std::nullopt;
}

void handle_deep_link(platform::AppHandle& app, std::string_view link) {
  std::optional<DeepLinkTarget> target = deep_link_target(link);
  if (!target) {
    HLOG_WARN(log_targets::lib, "deep link отвергнут валидацией");
    return;
  }
  // A route opens in the window, so it waits for the start page's hand-over; an update check
  // leaves the window's page alone and starts at once.
  if (std::holds_alternative<std::string>(*target) && hold_for_hand_over(app, *target)) {
    show_main_window(app);
    return;
  }
  act_on_deep_link(app, *target);
}

void act_on_deep_link(platform::AppHandle& app, const DeepLinkTarget& target) {
  if (const std::string* route = std::get_if<std::string>(&target)) {
    drop_held(app);
    HLOG_INFO(log_targets::lib, "deep link → {}", *route);
    show_main_window(app);
    navigate_main(app, *route);
    return;
  }
  HLOG_INFO(log_targets::lib, "deep link update: проверка обновлений");
  show_main_window(app);
  app.spawn_task([check_app = app] { manual_update_check(check_app); }, "manual update check");
}

void on_deep_link_event(platform::AppHandle& app, const std::string& payload_json) {
  // Strict JSON: whitespace around tokens only, nothing after the array.
  nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
  if (!payload.is_array()) return;  // also the "discarded" value of a text that does not parse
  std::vector<platform::url::Url> links;
  links.reserve(payload.size());
  for (const nlohmann::json& element : payload) {
    if (!element.is_string()) return;
    auto url = platform::url::Url::parse(element.get_ref<const std::string&>());
    if (!url) return;
    links.push_back(std::move(*url));
  }
  for (const platform::url::Url& url : links) handle_deep_link(app, url.href());
}

void listen_for_deep_links(platform::AppHandle& app) {
  app.state<platform::DeepLinks>().on_open_url([listener_app = app](const std::string& payload) mutable {
    on_deep_link_event(listener_app, payload);
  });
  app.manage_state(std::make_shared<DeepLinkListener>());
}

bool launch_link_announced(platform::AppHandle& app, const std::vector<std::string>& args) {
  const auto* links = app.try_state<platform::DeepLinks>();
  return app.try_state<DeepLinkListener>() && links && links->launch_link(args);
}

}  // namespace halvoran
