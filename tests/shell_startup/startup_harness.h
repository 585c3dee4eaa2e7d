// A headless application for the start-up tests: a fresh home folder, the headless backend,
// a builder with the opener, deep-link and notification facilities and the shell's
// window-event handler, and helpers to read and write settings.json,
// wait for background work and capture the log.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend/headless/headless_backend.h"
#include "platform/backend/headless/task_drain.h"
#include "platform/core/app.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/notification.h"
#include "platform/facilities/opener.h"
#include "platform/log/logger.h"
#include "src/lib/close_to_tray.h"
#include "src/settings/settings_state.h"
#include "src/settings/settings_store.h"

namespace halvoran::testing {

inline std::filesystem::path fresh_folder(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("halvoran_startup_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The log written while it lives, as lines of a file in its own folder.
class CapturedLog {
 public:
  explicit CapturedLog(const std::filesystem::path& dir) : dir_(dir) {
    platform::log::LogOptions options;
    options.targets = {{platform::log::TargetKind::LogDir, "captured"}};
    options.max_file_size = 1'000'000;
    auto ok = platform::log::init(options, [dir] {
      return std::expected<std::filesystem::path, std::string>(dir);
    });
    EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error());
  }
  ~CapturedLog() { platform::log::shutdown(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(read_text(dir_ / "captured.log").value_or(""));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path dir_;
};

// Counts calls of a background task body and lets the UI thread wait for them.
class TaskRecorder {
 public:
  void record(bool flag = false) {
    std::lock_guard lock(mutex_);
    flags_.push_back(flag);
  }
  std::vector<bool> calls() const {
    std::lock_guard lock(mutex_);
    return flags_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> flags_;
};

class Harness {
 public:
  explicit Harness(const std::string& name)
      : home_(fresh_folder(name)),
        backend_(std::make_shared<platform::headless::HeadlessBackend>(home_)),
        builder_(platform::create_app_builder(backend_)) {
    builder_.add_facility(std::make_unique<platform::OpenerFacility>());
    builder_.add_facility(std::make_unique<platform::DeepLinkFacility>());
    builder_.add_facility(std::make_unique<platform::NotificationFacility>());
    builder_.add_window_event_listener(&on_window_event);
  }
  ~Harness() {
    if (app_) platform::stop_app(std::move(*app_), 0);
    std::filesystem::remove_all(home_);
  }

  platform::AppBuilder& builder() { return builder_; }
  platform::headless::HeadlessBackend& backend() { return *backend_; }
  const std::filesystem::path& home() const { return home_; }

  // The grant tables of the app's pages (none when null).
  std::shared_ptr<const platform::CapabilitySet> capabilities;

  // Builds the app (and runs the setup hook, when `start`).
  platform::AppHandle build(bool start = true) {
    auto context = std::make_shared<platform::AppContext>();
    context->product_name = "Halvoran";
    context->app_version = "0.1.0";
    context->identifier = "com.halvoran.test";
    context->plugin_settings["deep-link"] = {{"desktop", {{"schemes", {"halvoran"}}}}};
    context->capabilities = capabilities;
    auto built = platform::build_app(std::move(builder_), context);
    EXPECT_TRUE(built.has_value()) << (built ? "" : built.error());
    app_.emplace(std::move(*built));
    if (start) platform::start_app(*app_);
    return app_->handle();
  }

  std::filesystem::path settings_file() const {
    return *settings_path(app_->handle());
  }

  // Runs the loop until every task spawned so far has ended, and then until it is idle.
  void settle() {
    ASSERT_TRUE(platform::headless::wait_for_tasks(app_->handle(), *backend_));
    backend_->run_until_idle();
  }

  // Poisons the settings mutex the way a failing holder would.
  void poison_settings() {
    auto& state = app_->handle().state<SettingsState>();
    try {
      auto guard = state.settings.lock();
      throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(state.settings.is_poisoned());
  }

 private:
  std::filesystem::path home_;
  std::shared_ptr<platform::headless::HeadlessBackend> backend_;
  platform::AppBuilder builder_;
  std::optional<platform::App> app_;
};

}  // namespace halvoran::testing
