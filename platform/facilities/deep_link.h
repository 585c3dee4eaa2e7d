// Deep links ("deep-link"): the schemes come from the settings entry
// {"desktop": {"schemes": [...]}} (none without an entry; an entry of another shape fails the
// set-up). A launch whose argument list is the program path and exactly one argument that
// parses as a URL of a configured scheme (the parser's lower-cased scheme, compared whole)
// becomes the current link and is announced as "deep-link://new-url" with a one-element array
// of the parser's serialization. At set-up this applies to the process's own launch; the
// single-instance guard offers it every later launch. Nothing is registered with the system.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/facility.h"
#include "platform/url/url.h"

namespace platform {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The configured schemes, or why the settings cannot be read.
std::expected<std::vector<std::string>, std::string> deep_link_schemes(const nlohmann::json* settings);

// The service the facility registers (state<DeepLinks>()).
class DeepLinks {
 public:
  DeepLinks(WeakAppHandle app, std::vector<std::string> schemes);

  const std::vector<std::string>& schemes() const { return schemes_; }
  // The links last taken from a launch; none before the first.
  std::optional<std::vector<url::Url>> current() const;
  // The link that a launch's argument list carries by the rule above, if any; takes nothing.
  std::optional<url::Url> launch_link(const std::vector<std::string>& args) const;
  // Takes the link of a launch's argument list when there is one (see above); true if taken.
  bool offer_launch(const std::vector<std::string>& args);
  // Subscribes to later "deep-link://new-url" events (payload: JSON array of URL strings).
  EventId on_open_url(EventListener listener) const;

 private:
  WeakAppHandle app_;
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::optional<std::vector<url::Url>> current_;
};

class DeepLinkFacility final : public Facility {
 public:
  std::string_view name() const override { return "deep-link"; }
  std::expected<void, std::string> setup(AppHandle& app, const nlohmann::json* settings) override;
};

}  // namespace platform
