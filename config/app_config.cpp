/*
 * Assembles the configuration record in one pass. generated_context hands the compiled-in
 * deployment values to build_app_config, which fills a fresh AppConfig section by section, with
 * small helpers producing the JSON settings and the parsed version. A value that does not parse
 * throws ConfigBuildError out of the pass, so a caller gets a complete record or none.
 */
#include "config/app_config.h"

#include "config/capability_tables.h"
#include "platform/scripts/script_api_texts.h"

#include "config/config_build_error.h"
#include "config/deployment_values.h"

namespace halvoran::config {

namespace {

constexpr std::string_view kPackageName = "halvoran-desktop";
constexpr std::string_view kDeepLinkScheme = "halvoran";

const std::vector<std::string>& installer_icons() {
  static const std::vector<std::string> icons{"icons/32x32.png", "icons/128x128.png",
                                              "icons/128x128@2x.png", "icons/icon.icns",
                                              "icons/icon.ico"};
  return icons;
}

nlohmann::json deep_link_settings() {
  nlohmann::json desktop = nlohmann::json::object();
  // json::array keeps this a list even though it holds a single scheme.
  desktop["schemes"] = nlohmann::json::array({kDeepLinkScheme});
  nlohmann::json settings = nlohmann::json::object();
  settings["desktop"] = std::move(desktop);
  return settings;
}

nlohmann::json updater_settings(const CompiledValues& values) {
  nlohmann::json settings = nlohmann::json::object();
  settings["endpoints"] = nlohmann::json::array({values.update_endpoint});
  settings["pubkey"] = values.updater_pubkey;
  return settings;
}

// Turns version text such as "0.1.0" into a SemVer. The place reported with an error is the throw
// below, because the source location is a default argument filled in where the exception is
// constructed.
platform::util::SemVer parse_version(std::string_view text) {
  auto version = platform::util::SemVer::parse(text);
  if (!version) {
    throw ConfigBuildError("package version \"" + std::string(text) +
                           "\" does not parse: " + version.error());
  }
  return *std::move(version);
}

}  // namespace

const CompiledValues& compiled_values() {
  // Static storage keeps the returned reference valid for the whole run; constexpr requires each
  // deployment value to be a compile-time constant.
  static constexpr CompiledValues values{
      .product_name = "Halvoran",
      .app_version = deployment::kAppVersion,
      .identifier = deployment::kIdentifier,
      .remote_origin = deployment::kRemoteOrigin,
      .update_endpoint = deployment::kUpdateEndpoint,
      .updater_pubkey = deployment::kUpdaterPubkey,
      .package_description = deployment::kPackageDescription,
  };
  return values;
}

AppConfig build_app_config(const LocalAssets& assets, const CompiledValues& values) {
  AppConfig config;
  // 1. Identity.
  config.product_name = values.product_name;
  config.app_version = values.app_version;
  config.identifier = values.identifier;
  // 2. Build settings.
  config.frontend_dist = "../src";
  // 3. Installer settings.
  config.installer_icons = installer_icons();
  config.macos_minimum_system_version = "10.13";
  config.ios_minimum_system_version = "14.0";
  // 4. Application and security settings keep their defaults.
  // 5. Facility settings.
  config.plugin_settings.emplace("deep-link", deep_link_settings());
  config.plugin_settings.emplace("updater", updater_settings(values));
  // 6. Local assets.
  config.local_assets = assets;
  // A LocalAssets holds only a span, so this second copy and local_assets view the same entries,
  // whose storage must outlive the record.
  config.assets = std::make_shared<const LocalAssets>(assets);
  // 7. Package identity.
  config.package_display_name = values.product_name;
  config.package_version = parse_version(values.app_version);
  config.package_authors = "";
  // Kept as a view, not a copy: the text behind values.package_description must live as long as
  // the record.
  config.package_description = values.package_description;
  config.package_name = kPackageName;
  // 8. Access-control tables.
  config.access_control.manifest_table = build_manifest_table();
  config.access_control.capabilities =
      std::make_shared<const platform::CapabilitySet>(build_capability_set(values.remote_origin));
  // Both handles point to one immutable CapabilitySet, so the shell and the platform cannot see
  // different grants.
  config.capabilities = config.access_control.capabilities;
  // 9. Icons.
  config.default_window_icon = default_window_icon();
  // 10. The page scripts of the platform and its facilities.
  const auto scripts = platform::script_api_texts();
  config.script_api_texts.assign(scripts.begin(), scripts.end());
  return config;
}

AppConfig generated_context(const LocalAssets& assets) {
  return build_app_config(assets, compiled_values());
}

}  // namespace halvoran::config
