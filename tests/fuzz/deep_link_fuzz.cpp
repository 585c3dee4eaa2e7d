// Links of the program's scheme as the system hands them over: the same text as a link for
// handle_deep_link and as the payload of the deep-link facility's "deep-link://new-url" event.
// A refused link, and a payload that cannot be read, change nothing on screen and start nothing;
// an accepted link shows the window and opens exactly its route, one of the fixed routes or a
// station with a valid identifier, or starts an update check, which fails on the harness's closed
// port and says so in its notification. No navigation ever leaves the remote application's origin.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/deployment_values.h"
#include "platform/url/url.h"
#include "src/lib/deep_link.h"
#include "src/updater/update_notifications.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/shell_harness.h"

using namespace halvoran;

namespace {

bool known_route(const std::string& route) {
  if (route == "/alerts" || route == "/stations" || route == "/settings") return true;
  return route.starts_with("/stations/") && is_valid_station_id(std::string_view(route).substr(10));
}

// The links an event payload carries: a JSON array of URL texts, each read as a URL; nothing
// when the payload cannot be read that way.
std::optional<std::vector<std::string>> event_links(const std::string& payload) {
  const auto json = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!json.is_array()) return std::nullopt;
  std::vector<std::string> links;
  for (const auto& element : json) {
    if (!element.is_string()) return std::nullopt;
    auto url = platform::url::Url::parse(element.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    links.push_back(url->href());
  }
  return links;
}

// Hands `links` to `act` and checks what the shell did: the window shown for any accepted link,
// the route of the last accepted link opened, and one failed update check reported per update
// link, once every task the links started has ended.
template <typename Act>
void check_handling(fuzz::Shell& shell, const std::vector<std::string>& links, Act act) {
  size_t accepted = 0, updates = 0;
  std::optional<std::string> last_route;  // none when the last accepted link is an update
  for (const auto& link : links) {
    const auto target = deep_link_target(link);
    if (!target) continue;
    ++accepted;
    last_route.reset();
    if (const std::string* route = std::get_if<std::string>(&*target)) {
      fuzz::check(known_route(*route), "a known route");
      last_route = *route;
    } else {
      ++updates;
    }
  }

  const size_t operations_before = shell.window_operations().size();
  const size_t shown_before = shell.notifications().size();
  act();
  shell.backend().run_until_idle();
  shell.wait_for_tasks();
  shell.backend().run_until_idle();

  const auto all_operations = shell.window_operations();
  const std::vector<std::string> operations(all_operations.begin() + static_cast<std::ptrdiff_t>(operations_before),
                                            all_operations.end());
  if (accepted == 0) {
    fuzz::check(operations.empty(), "a refused link changes nothing");
  } else {
    fuzz::check(operations.size() >= 3 && operations[0] == "show", "an accepted link shows the window");
  }
  if (last_route) {
    fuzz::check(operations.back() == "navigate " + std::string(config::deployment::kRemoteOrigin) + *last_route,
                "the route is opened");
  }
  const auto failed = update_check_failed_notification();
  const auto all_shown = shell.notifications();
  const std::vector<platform::headless::Notification> shown(all_shown.begin() + static_cast<std::ptrdiff_t>(shown_before),
                                                            all_shown.end());
  fuzz::check(shown.size() == updates, "one notification per update check");
  for (const auto& n : shown) fuzz::check(n.title == failed.title && n.body == failed.body, "the check failed");
  shell.check_navigations();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz::as_text(data, size));
  fuzz::Shell& shell = fuzz::Shell::for_input();
  check_handling(shell, {text}, [&] { handle_deep_link(shell.app(), text); });
  const auto links = event_links(text);
  check_handling(shell, links.value_or(std::vector<std::string>{}), [&] { on_deep_link_event(shell.app(), text); });
  return 0;
}
