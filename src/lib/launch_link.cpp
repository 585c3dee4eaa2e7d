#include "src/lib/launch_link.h"

#include <memory>
#include <optional>
#include <variant>

#include "platform/core/local_content.h"
#include "src/lib/main_window.h"
#include "src/lib/navigation_policy.h"
#include "src/lib/window_ops.h"

namespace halvoran {
namespace {

// A route of the remote application whose load could not reach its server.
struct ResumeAt {
  std::string route;
};
using HeldItem = std::variant<DeepLinkTarget, ResumeAt>;

// An item acted on at a hand-over, and the address of the page that handed over.
struct Released {
  std::string page;
  HeldItem item;
};

struct StartPageHold {
  bool start_page_shown = true;  // the window opens on it
  std::optional<HeldItem> held;
  // Until the next page loads: should the page that handed over fail after all (in its body),
  // the item is held again.
  std::optional<Released> released;
};

StartPageHold& hold_of(platform::AppHandle& app) {
  if (auto* hold = app.try_state<StartPageHold>()) return *hold;
  app.manage_state(std::make_shared<StartPageHold>());
  return app.state<StartPageHold>();
}

void act_on(platform::AppHandle& app, const HeldItem& item) {
  if (const auto* link = std::get_if<DeepLinkTarget>(&item)) {
    act_on_deep_link(app, *link);
  } else {
    navigate_main(app, std::get<ResumeAt>(item).route);
  }
}

// Path, query and fragment: what navigate_main puts after the origin.
std::string route_of(const platform::url::Url& target) {
  std::string route = target.path();
  if (target.query()) route += "?" + *target.query();
  if (target.fragment()) route += "#" + *target.fragment();
  return route;
}

// The start page under any query or fragment; no other local page.
bool is_start_page(const platform::url::Url& page) {
  return platform::is_local_content(page) && page.path() == platform::local_url(kStartPage).path();
}

// The start page as the window goes back to it after a failed load: it opens on its offline
// screen and tries again after its retry interval, so an application that answers the start
// page's probe but breaks its pages is not asked again at once, over and over.
platform::url::Url start_page_after_failure() {
  return platform::local_url(std::string(kStartPage) + "?offline");
}

}  // namespace

void main_page_loaded(platform::AppHandle& app, const platform::url::Url& page) {
  StartPageHold& hold = hold_of(app);
  hold.released.reset();
  if (is_start_page(page)) {
    hold.start_page_shown = true;
    return;
  }
  if (!hold.start_page_shown) return;
  hold.start_page_shown = false;
  // Not from within the engine's report of the page. A page whose load fails on the network
  // before this runs has taken the window back to the start page, and the item stays held.
  app.run_on_ui_thread([app, handed_over = page.href()]() mutable {
    StartPageHold& hold = hold_of(app);
    if (hold.start_page_shown || !hold.held) return;
    HeldItem item = std::move(*hold.held);
    hold.held.reset();
    hold.released = Released{std::move(handed_over), item};
    act_on(app, item);
  });
}

bool hold_for_hand_over(platform::AppHandle& app, const DeepLinkTarget& target) {
  StartPageHold& hold = hold_of(app);
  if (!hold.start_page_shown) return false;
  hold.held = target;
  return true;
}

void drop_held(platform::AppHandle& app) { hold_of(app).held.reset(); }

bool return_to_start_page(platform::AppHandle& app, const platform::url::Url& target) {
  if (!on_remote_origin(target)) return false;
  StartPageHold& hold = hold_of(app);
  if (!hold.held && hold.released && hold.released->page == target.href()) hold.held = std::move(hold.released->item);
  hold.released.reset();
  std::string route = route_of(target);
  if (!hold.held && route != "/") hold.held = ResumeAt{std::move(route)};
  hold.start_page_shown = true;
  // Not from within the engine's report of the failed load.
  app.run_on_ui_thread([app]() {
    if (auto window = app.get_webview_window(kMainWindowLabel)) (void)window->navigate(start_page_after_failure());
  });
  return true;
}

}  // namespace halvoran
