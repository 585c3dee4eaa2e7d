// AppConfig: everything the shell has to know about this application, compiled in and turned
// into one read-only record at start by `generated_context`. Nothing is read from a file.
// The deployment values (identifier, remote origin, update endpoint and key) come from the
// build; `build_app_config` takes them as an input so a changed value can be tried out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/access_control_group.h"
#include "config/images.h"
#include "config/local_assets.h"
#include "platform/util/semver.h"

namespace halvoran::config {

// A window the shell would create at start from the record (this program declares none).
struct WindowDeclaration {
  std::string label;
  std::string url;
};

// The packaging tool's choice of installer formats.
struct AllInstallerFormats {};
using InstallerFormats = std::variant<AllInstallerFormats, std::vector<std::string>>;

// How the Windows installer brings the WebView2 runtime along.
struct WebviewInstallMode {
  enum class Kind { download_bootstrapper, embed_bootstrapper, offline_installer, skip };
  Kind kind = Kind::download_bootstrapper;
  bool silent = true;
};

// How pages reach the shell: directly, or through an isolation frame.
enum class PagePattern { plain, isolation };

// The platform's part of the record (identity, facility settings, window icon, page scripts, the
// asset look-up and the grant tables) is its base, so the shell's build takes the whole record.
struct AppConfig : platform::AppContext {
  // 1. Identity: product_name ("Halvoran"), app_version ("0.1.0"), identifier (a reverse-domain
  //    name that names the per-user folders) — in the base.

  // 2. Build settings (used when the program is built, carried unchanged).
  std::filesystem::path frontend_dist;  // "../src"
  std::optional<std::string> dev_url;   // none

  // 3. Installer settings (used only by packaging).
  bool packaging_enabled = true;
  InstallerFormats installer_formats = AllInstallerFormats{};
  std::vector<std::string> installer_icons;  // the five icon paths, in order
  WebviewInstallMode windows_webview_install;
  std::string macos_minimum_system_version;  // "10.13"
  std::string ios_minimum_system_version;    // "14.0"

  // 4. Application and security settings.
  std::vector<WindowDeclaration> declared_windows;             // empty
  std::optional<std::string> content_security_policy;          // none
  std::optional<std::string> dev_content_security_policy;      // none
  bool global_script_api = true;
  bool local_csp_rewriting_disabled = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;                // empty
  PagePattern page_pattern = PagePattern::plain;
  bool freeze_prototype = false;
  bool macos_private_api = false;
  bool gtk_application_id_enabled = false;

  // 5. Facility settings by facility name, plugin_settings (in the base): "deep-link" and
  //    "updater". Object members of each JSON value come out in ascending byte order of their
  //    keys; the map itself has no order.

  // 6. The local web assets (the base's `assets` is the platform's handle on the same table).
  LocalAssets local_assets{{}};

  // 7. Package identity.
  std::string package_display_name;         // a copy of product_name
  platform::util::SemVer package_version;   // app_version parsed
  std::string_view package_authors;         // "" (present, empty)
  std::string_view package_description;     // "Halvoran Desktop — оболочка над " + remote host
  std::string_view package_name;            // "halvoran-desktop"

  // 8. Access-control tables (the base's `capabilities` shares the grant tables).
  AccessControlGroup access_control;

  // 9. Icons: default_window_icon (in the base); the record carries no other image.
  // 10. script_api_texts (in the base): injected into pages because global_script_api is on.
};

// The compiled-in values that are not fixed by the program itself.
struct CompiledValues {
  std::string_view product_name;
  std::string_view app_version;
  std::string_view identifier;
  std::string_view remote_origin;
  std::string_view update_endpoint;
  std::string_view updater_pubkey;
  std::string_view package_description;
};

// The values this program was built with.
const CompiledValues& compiled_values();

// One pass over `values`; a value that does not parse throws ConfigBuildError.
AppConfig build_app_config(const LocalAssets& assets, const CompiledValues& values);

// The program's configuration record: build_app_config with compiled_values().
AppConfig generated_context(const LocalAssets& assets);

}  // namespace halvoran::config
