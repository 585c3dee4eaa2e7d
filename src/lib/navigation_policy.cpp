#include "src/lib/navigation_policy.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "config/deployment_values.h"
#include "platform/facilities/opener.h"
#include "platform/core/local_content.h"
#include "platform/log/log.h"
#include "src/lib/log_targets.h"

namespace halvoran {
namespace {

// Hands the whole URL to the system's default handler; the window never loads it.
bool hand_to_system(platform::AppHandle& app, const platform::url::Url& target) {
  HLOG_INFO(log_targets::lib, "nav → системный обработчик: {}://{}", target.scheme(), target.host());
  auto opened = app.state<platform::SystemOpener>().open(target.href());
  if (!opened) {
    HLOG_WARN(log_targets::lib, "не открылся внешний обработчик: {}", opened.error());
  }
  return false;
}

// Scheme, "://", host, and ":port" only when the URL names a non-default port.
std::string origin_of(const platform::url::Url& target) {
  std::string origin = target.scheme() + "://" + target.host();
  if (target.port()) origin += fmt::format(":{}", *target.port());
  return origin;
}

}  // namespace

std::vector<std::string> web_origins_kept() { return {std::string(config::deployment::kRemoteOrigin)}; }

bool on_remote_origin(const platform::url::Url& target) {
  const auto kept = web_origins_kept();
  return std::find(kept.begin(), kept.end(), origin_of(target)) != kept.end();
}

bool navigation_policy(platform::AppHandle& app, const platform::url::Url& target) {
  const std::string& scheme = target.scheme();
  if (scheme == platform::kLocalScheme || scheme == "about") return true;
  if (scheme == "http" || scheme == "https") {
    // Local pages come only from the platform's own scheme; this platform serves none of them
    // over http or https, so "localhost" there is an ordinary (foreign) web host.
    return on_remote_origin(target) || hand_to_system(app, target);
  }
  if (scheme == "mailto" || scheme == "tel") return hand_to_system(app, target);
  HLOG_WARN(log_targets::lib, "nav заблокирована: схема {}", scheme);
  return false;
}

}  // namespace halvoran
