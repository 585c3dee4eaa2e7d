/*
 * Reads the facility's JSON settings and registers the service that hands out updater builders.
 * setup() validates the settings first, so bad ones fail the set-up before anything is registered.
 * It then joins them with the app's own data and the members given at construction, and moves the
 * result into the service.
 */
#include "platform/updater/updater_facility.h"

#include <fmt/format.h>

#include "platform/core/backend.h"
#include "platform/log/log.h"

namespace platform::updater {
namespace {

// LogLevel has two values, so whatever is not debug is logged as an error.
log::Level to_log_level(LogLevel level) {
  return level == LogLevel::debug ? log::Level::Debug : log::Level::Error;
}

// The facility's own records go to the app's log under kLogTarget.
UpdaterLog app_log() {
  return {[](LogLevel level) { return log::enabled(to_log_level(level)); },
          [](LogLevel level, std::string_view message) { HLOG(to_log_level(level), kLogTarget, "{}", message); }};
}

std::unexpected<std::string> unreadable(std::string_view why) {
  return std::unexpected(fmt::format("updater settings: {}", why));
}

}  // namespace

// Stops at the first problem. An empty `endpoints` array passes here and is refused later by
// UpdaterBuilder::build().
std::expected<ConfiguredUpdater, std::string> read_updater_settings(const nlohmann::json* settings) {
  if (!settings) return unreadable("missing");
  if (!settings->is_object()) return unreadable("not an object");

  const auto endpoints = settings->find("endpoints");
  if (endpoints == settings->end() || !endpoints->is_array()) return unreadable("`endpoints` is not an array");
  ConfiguredUpdater configured;
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return unreadable("an endpoint is not a text");
    auto parsed = url::Url::parse(endpoint.get_ref<const std::string&>());
    // dump() quotes and escapes the endpoint, so the message shows exactly which text was refused.
    if (!parsed) return unreadable(fmt::format("endpoint {}: {}", endpoint.dump(), parsed.error()));
    configured.endpoints.push_back(std::move(*parsed));
  }

  const auto pubkey = settings->find("pubkey");
  if (pubkey == settings->end() || !pubkey->is_string()) return unreadable("`pubkey` is not a text");
  configured.pubkey = pubkey->get<std::string>();
  return configured;
}

std::expected<void, std::string> UpdaterFacility::setup(AppHandle& app, const nlohmann::json* settings) {
  auto configured = read_updater_settings(settings);
  if (!configured) return std::unexpected(configured.error());

  UpdaterConfig config;
  config.endpoints = std::move(configured->endpoints);
  config.current_version = app.context().app_version;
  config.build = build_;
  config.settings.pubkey = std::move(configured->pubkey);
  config.settings.program_args = app.backend().own_launch().args;
  config.settings.app_name = app.context().product_name;
  config.settings.limits = limits_;
  config.log = app_log();

  // Works on a copy, so hooks_ stays as it was given.
  InstallHooks hooks = hooks_;
  // The hook holds the app weakly, so it does not keep the app alive; if the app is already gone,
  // the clean-up is skipped.
  hooks.pre_exit = [weak = app.weak()] {
    if (auto owner = weak.lock()) owner->cleanup_before_exit();
  };
  app.manage_state(std::make_shared<UpdaterService>(std::move(config), std::move(hooks)));
  return {};
}

}  // namespace platform::updater
