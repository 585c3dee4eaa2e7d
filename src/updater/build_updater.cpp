/*
 * Turns the facility's configured builder into an updater, optionally pointing it at the endpoint
 * from the environment first. Every failure becomes a logged warning and an empty result, so
 * callers need only test for a value.
 */
#include "src/updater/build_updater.h"

#include <cstdlib>
#include <string_view>

#include "platform/log/log.h"
#include "platform/updater/updater_facility.h"
#include "platform/url/utf8.h"
#include "src/lib/log_targets.h"

namespace halvoran {
namespace {

constexpr const char* kEndpointVariable = "HALVORAN_UPDATER_URL";

// The variable's text; none when it is absent or not valid UTF-8.
std::optional<std::string_view> endpoint_override() {
  const char* value = std::getenv(kEndpointVariable);
  // An absent variable leaves the builder's endpoint list as configured.
  if (!value) return std::nullopt;
  const std::string_view text(value);
  // Text that repair would alter was not valid UTF-8, and it counts as absent.
  if (platform::url::utf8::repair(text) != text) return std::nullopt;
  return text;
}

}  // namespace

std::optional<platform::updater::Updater> build_updater(const platform::AppHandle& app) {
  auto builder = app.state<platform::updater::UpdaterService>().configure_updater();

  // An empty but present variable still enters this branch and is parsed as a URL.
  if (const auto text = endpoint_override()) {
    auto endpoint = platform::url::Url::parse(*text);
    if (!endpoint) {
      HLOG_WARN(log_targets::updater, "HALVORAN_UPDATER_URL некорректен: {}", endpoint.error());
      return std::nullopt;
    }
    if (auto accepted = builder.endpoints({std::move(*endpoint)}); !accepted) {
      HLOG_WARN(log_targets::updater, "updater endpoints: {}", accepted.error().message);
      return std::nullopt;
    }
  }

  // build is called on the moved builder, so the builder must not be used afterwards.
  auto updater = std::move(builder).build();
  if (!updater) {
    HLOG_WARN(log_targets::updater, "updater builder: {}", updater.error().message);
    return std::nullopt;
  }
  return std::move(*updater);
}

}  // namespace halvoran
