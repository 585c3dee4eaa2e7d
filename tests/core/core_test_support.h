// A headless app for the core tests: a fresh home folder, the headless backend, a context with
// optional capability tables, and the step-wise run (start_app, pump, stop_app).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/backend/headless/headless_backend.h"
#include "platform/core/acl.h"
#include "platform/core/app.h"

namespace platform {
inline void PrintTo(const InvokeAnswer& answer, std::ostream* out) {
  *out << (answer.ok ? "ok " : "error ") << answer.json;
}
}  // namespace platform

namespace core_test {

inline std::filesystem::path fresh_home() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::temp_directory_path() /
             (std::string("trellis_core_") + info->test_suite_name() + "_" + info->name() + "_" +
              std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::shared_ptr<platform::AppContext> make_context(
    std::shared_ptr<const platform::CapabilitySet> capabilities = nullptr) {
  auto context = std::make_shared<platform::AppContext>();
  context->product_name = "Sample";
  context->app_version = "1.2.3";
  context->identifier = "org.example.sample";
  context->script_api_texts = {"/* core api */"};
  context->capabilities = std::move(capabilities);
  return context;
}

inline platform::CommandGrant local_grant(std::string window = "main") {
  return platform::CommandGrant{platform::LocalContext{},
                                {platform::util::GlobPattern::compile(window).value()}, {}, {}};
}

inline platform::CommandGrant remote_grant(std::string origin, std::string window = "main") {
  return platform::CommandGrant{
      platform::OriginPattern{origin, platform::url::UrlPattern::compile_origin(origin).value()},
      {platform::util::GlobPattern::compile(window).value()}, {}, {}};
}

// Grants every key local and one remote origin in the window "main".
inline std::shared_ptr<platform::CapabilitySet> grant_all(std::initializer_list<std::string> keys,
                                                          std::string origin = "https://app.example.com") {
  auto set = std::make_shared<platform::CapabilitySet>();
  for (const auto& key : keys) set->grant_table[key] = {local_grant(), remote_grant(origin)};
  return set;
}

// A built and started app on the headless backend, with a window "main" on the local page.
struct Harness {
  std::shared_ptr<platform::headless::HeadlessBackend> backend =
      std::make_shared<platform::headless::HeadlessBackend>(fresh_home());
  std::optional<platform::App> app;

  platform::AppHandle handle() const { return app->handle(); }

  void build(platform::AppBuilder&& builder, std::shared_ptr<platform::AppContext> context) {
    auto built = platform::build_app(std::move(builder), std::move(context));
    ASSERT_TRUE(built.has_value()) << built.error();
    app.emplace(std::move(*built));
  }

  // Builds with the defaults plus `context`, starts, and opens the window "main".
  void start(std::shared_ptr<platform::AppContext> context = make_context()) {
    build(platform::create_app_builder(backend), std::move(context));
    platform::start_app(*app);
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = "index.html";
    ASSERT_TRUE(handle().build_webview_window(spec).has_value());
  }

  ~Harness() {
    if (app) platform::stop_app(std::move(*app), backend->exit_code().value_or(0));
  }
};

}  // namespace core_test
