// Links of the program's scheme as the system hands them over: the same text as a link for
// handle_deep_link and as the payload of the deep-link facility's "deep-link://new-url" event.
// A refused link changes nothing on screen; an accepted one shows the window and opens exactly
// its route, one of the fixed routes or a station with a valid identifier; no navigation ever
// leaves the remote application's origin.
#include <string>
#include <variant>

#include "config/deployment_values.h"
#include "src/lib/deep_link.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/shell_harness.h"

using namespace halvoran;

namespace {

bool known_route(const std::string& route) {
  if (route == "/alerts" || route == "/stations" || route == "/settings") return true;
  return route.starts_with("/stations/") && is_valid_station_id(std::string_view(route).substr(10));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz::as_text(data, size));
  const auto target = deep_link_target(text);
  const std::string* route = target ? std::get_if<std::string>(&*target) : nullptr;
  if (route) fuzz::check(known_route(*route), "a known route");

  fuzz::Shell& shell = fuzz::Shell::for_input();
  handle_deep_link(shell.app(), text);
  shell.backend().run_until_idle();
  const auto operations = shell.window_operations();
  if (!target) {
    fuzz::check(operations.empty(), "a refused link changes nothing");
  } else {
    fuzz::check(operations.size() >= 3 && operations[0] == "show", "an accepted link shows the window");
    if (route) {
      fuzz::check(operations.back() == "navigate " + std::string(config::deployment::kRemoteOrigin) + *route,
                  "the route is opened");
    }
  }

  on_deep_link_event(shell.app(), text);
  shell.backend().run_until_idle();
  shell.check_navigations();
  return 0;
}
