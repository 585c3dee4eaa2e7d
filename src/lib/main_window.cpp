/*
 * Builds the initialization script and the window specification, then asks the platform for the
 * window. The specification's callbacks tie the window to the rest of the program: on_navigation
 * decides whether a load goes ahead, on_page_loaded reports a page that arrived, and
 * on_unreachable takes the window back after a failed load. They are set before the build, because
 * the specification is moved into it.
 */
#include "src/lib/main_window.h"

#include "config/deployment_values.h"
#include "src/lib/build_target.h"
#include "src/lib/launch_link.h"
#include "src/lib/navigation_policy.h"

namespace halvoran {
namespace {

// The script's fixed text, around its three insertion points (OS, architecture, origin).
constexpr std::string_view kScriptHead =
    "\n"
    "Object.defineProperty(window, \"__HALVORAN_DESKTOP__\", {\n"
    "  value: Object.freeze({ platform: \"";
constexpr std::string_view kScriptAfterOs = "\", arch: \"";
constexpr std::string_view kScriptAfterArch =
    "\", version: \"0.1.0\" }),\n"
    "  writable: false, configurable: false\n"
    "});\n"
    "window.__HALVORAN_TARGET__ = \"";
// The click listener is registered for the capture phase (the final true), so it runs before
// handlers on the clicked element could stop the event. closest also finds the link when the click
// lands on an element nested inside it. window.open returns null, so calling code gets no window
// object to work with.
constexpr std::string_view kScriptTail =
    "\";\n"
    "window.open = function (u) { if (u) __TRELLIS__.navigate(String(u)); return null; };\n"
    "document.addEventListener(\"click\", function (e) {\n"
    "  var el = e.target instanceof Element ? e.target.closest('a[target=\"_blank\"]') : null;\n"
    "  if (el && el.href) { e.preventDefault(); __TRELLIS__.navigate(el.href); }\n"
    "}, true);\n";

}  // namespace

// Each value lands inside a double-quoted JavaScript string, so it must hold no quote, backslash
// or line break. With "linux" and "x86_64" the script reads platform: "linux", arch: "x86_64".
std::string render_init_script(std::string_view os, std::string_view arch,
                               std::string_view remote_origin) {
  std::string script;
  script.reserve(kScriptHead.size() + kScriptAfterOs.size() + kScriptAfterArch.size() +
                 kScriptTail.size() + os.size() + arch.size() + remote_origin.size());
  script.append(kScriptHead).append(os);
  script.append(kScriptAfterOs).append(arch);
  script.append(kScriptAfterArch).append(remote_origin);
  script.append(kScriptTail);
  return script;
}

std::expected<void, std::string> create_main_window(platform::AppHandle& app) {
  platform::WindowSpec spec;
  spec.label = std::string(kMainWindowLabel);
  spec.url = std::string(kStartPage);
  spec.title = "Halvoran";
  spec.inner_size = {1440, 900};
  spec.min_inner_size = platform::Size{1000, 640};
  spec.init_scripts.push_back(render_init_script(kBuildTarget.os, kBuildTarget.arch,
                                                 config::deployment::kRemoteOrigin));
  spec.kept_web_origins = web_origins_kept();
  // The window belongs to the app, so its handler keeps a weak handle (no ownership cycle).
  spec.on_navigation = [weak = app.weak()](const platform::url::Url& target) {
    // If the app is already gone, the answer is false and the navigation is cancelled.
    auto app = weak.lock();
    return app && navigation_policy(*app, target);
  };
  spec.on_page_loaded = [weak = app.weak()](const platform::url::Url& page) {
    if (auto app = weak.lock()) main_page_loaded(*app, page);
  };
  spec.on_unreachable = [weak = app.weak()](const platform::url::Url& target) {
    auto app = weak.lock();
    return app && return_to_start_page(*app, target);
  };
  auto window = app.build_webview_window(std::move(spec));
  if (!window) return std::unexpected(std::move(window.error()));
  return {};
}

}  // namespace halvoran
