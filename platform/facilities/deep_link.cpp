/*
 * Reads the accepted URL schemes from the settings and picks links out of launch argument lists.
 * Set-up passes the schemes to a shared DeepLinks service, registers it and offers it the
 * process's own launch. An offered launch is first matched without changing anything, then stored
 * under the mutex, then announced as an event. The app is held weakly, so it is locked before each
 * use.
 */
#include "platform/facilities/deep_link.h"

#include <algorithm>

#include "platform/core/backend.h"

namespace platform {

std::expected<std::vector<std::string>, std::string> deep_link_schemes(const nlohmann::json* settings) {
  std::vector<std::string> schemes;
  // Null counts as absent at each level and gives an empty list; a value of another type is an
  // error.
  if (!settings || settings->is_null()) return schemes;
  auto invalid = [](std::string_view why) {
    return std::unexpected(std::string("invalid deep-link settings: ") + std::string(why));
  };
  if (!settings->is_object()) return invalid("expected an object");
  auto desktop = settings->find("desktop");
  if (desktop == settings->end() || desktop->is_null()) return schemes;
  if (!desktop->is_object()) return invalid("\"desktop\" is not an object");
  auto list = desktop->find("schemes");
  if (list == desktop->end() || list->is_null()) return schemes;
  if (!list->is_array()) return invalid("\"schemes\" is not an array");
  for (const auto& scheme : *list) {
    // One entry that is not a string fails the whole list, also when earlier schemes were good.
    if (!scheme.is_string()) return invalid("a scheme is not a string");
    schemes.push_back(scheme.get<std::string>());
  }
  return schemes;
}

DeepLinks::DeepLinks(WeakAppHandle app, std::vector<std::string> schemes)
    : app_(std::move(app)), schemes_(std::move(schemes)) {}

std::optional<std::vector<url::Url>> DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::optional<url::Url> DeepLinks::launch_link(const std::vector<std::string>& args) const {
  // The size test also guards args[1]: one argument or three give no link, whatever they contain.
  if (args.size() != 2) return std::nullopt;
  auto link = url::Url::parse(args[1]);
  if (!link || std::find(schemes_.begin(), schemes_.end(), link->scheme()) == schemes_.end()) {
    return std::nullopt;
  }
  return std::move(*link);
}

bool DeepLinks::offer_launch(const std::vector<std::string>& args) {
  auto link = launch_link(args);
  if (!link) return false;
  {
    std::lock_guard lock(mutex_);
    // Replaces the former link instead of adding to it, so the list holds one element after each
    // taken launch.
    current_ = std::vector<url::Url>{*link};
  }
  // Announced outside the lock: listeners on this thread may ask for the current link.
  if (auto app = app_.lock()) app->emit(kDeepLinkEvent, nlohmann::json::array({link->href()}));
  return true;
}

EventId DeepLinks::on_open_url(EventListener listener) const {
  auto app = app_.lock();
  // With the app gone the listener is dropped and 0 comes back in place of a subscription.
  if (!app) return 0;
  return app->listen_event(std::string(kDeepLinkEvent), std::move(listener));
}

std::expected<void, std::string> DeepLinkFacility::setup(AppHandle& app, const nlohmann::json* settings) {
  auto schemes = deep_link_schemes(settings);
  if (!schemes) return std::unexpected(schemes.error());
  auto links = std::make_shared<DeepLinks>(app.weak(), std::move(*schemes));
  app.manage_state(links);
  // Offered after registration, so the service is already managed when the event goes out. A
  // launch without a link is no error, hence the ignored result.
  links->offer_launch(app.backend().own_launch().args);
  return {};
}

}  // namespace platform
