// A real app on the GTK backend for tests under Xvfb: private XDG folders, a table of local
// assets, bare commands answered by test code on the UI thread, and the loop run until a
// command ends it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/backend/gtk/gtk_backend.h"
#include "platform/core/app.h"
#include "platform/scripts/script_api_texts.h"

namespace gtk_test {

// Points every per-user folder of this process into a fresh folder; returns it.
inline std::filesystem::path private_home() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto home = std::filesystem::temp_directory_path() /
              (std::string("trellis_gtkapp_") + info->test_suite_name() + "_" + info->name() +
               "_" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  for (const char* sub : {"config", "data", "cache", "runtime"}) {
    std::filesystem::create_directories(home / sub);
  }
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus here
  return home;
}

struct TableAssets : platform::AssetSource {
  std::map<std::string, std::string> pages;  // path → HTML
  std::optional<platform::Asset> get(std::string_view path) const override {
    auto it = pages.find(std::string(path));
    if (it == pages.end()) return std::nullopt;
    return platform::Asset{{it->second.begin(), it->second.end()}, "text/html"};
  }
};

inline std::shared_ptr<platform::AppContext> make_context(std::map<std::string, std::string> pages) {
  auto context = std::make_shared<platform::AppContext>();
  context->product_name = "Sample";
  context->app_version = "1.2.3";
  context->identifier = "org.example.gtktest";
  auto assets = std::make_shared<TableAssets>();
  assets->pages = std::move(pages);
  context->assets = assets;
  auto texts = platform::script_api_texts();
  context->script_api_texts.assign(texts.begin(), texts.end());
  return context;
}

using Command = std::function<void(platform::InvokeCall&)>;

// Builds the app with `commands` as bare commands and `setup` as the setup hook, runs the loop
// until something calls exit_app, and returns its code.
inline int run_app(std::shared_ptr<platform::AppContext> context, std::map<std::string, Command> commands,
                   platform::SetupHook setup,
                   std::vector<std::unique_ptr<platform::Facility>> facilities = {}) {
  auto backend = platform::gtk::create_backend();
  if (!backend) {
    ADD_FAILURE() << backend.error();
    return -1;
  }
  auto builder = platform::create_app_builder(*backend);
  for (auto& facility : facilities) builder.add_facility(std::move(facility));
  builder.set_command_handler([commands = std::move(commands)](platform::InvokeCall& call) {
    auto it = commands.find(call.command);
    if (it == commands.end()) return false;
    it->second(call);
    return true;
  });
  builder.set_setup_hook(std::move(setup));
  auto app = platform::build_app(std::move(builder), std::move(context));
  if (!app) {
    ADD_FAILURE() << app.error();
    return -1;
  }
  return platform::run_app_returning(std::move(*app));
}

// A setup hook that opens the window "main" on `page`.
inline platform::SetupHook open_main(std::string page, std::vector<std::string> init_scripts = {},
                                     std::function<bool(const platform::url::Url&)> on_navigation = {}) {
  return [=](platform::AppHandle& app) -> std::expected<void, std::string> {
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = page;
    spec.title = "Test";
    spec.inner_size = {800, 600};
    spec.min_inner_size = platform::Size{400, 300};
    spec.init_scripts = init_scripts;
    spec.on_navigation = on_navigation;
    auto window = app.build_webview_window(spec);
    if (!window) return std::unexpected(window.error());
    return {};
  };
}

inline const nlohmann::json& args(const platform::InvokeCall& call) {
  return std::get<nlohmann::json>(call.payload);
}

#define REQUIRE_DISPLAY()                                            \
  do {                                                               \
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (xvfb-run)"; \
  } while (0)

}  // namespace gtk_test
