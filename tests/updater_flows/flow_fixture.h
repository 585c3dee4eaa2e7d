// A headless app for the update flows: the notification facility and the updater facility
// (configured with an endpoint on a local HTTPS server and a minisign key made for the test;
// the installer launch and the exit replaced by a recorder), the app's log captured at a given
// threshold, and helpers to serve a manifest and a signed package and to run a flow as a task.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/backend/headless/headless_backend.h"
#include "platform/core/app.h"
#include "platform/log/level.h"
#include "platform/updater/updater.h"
#include "support/https_server.h"
#include "support/minisign_tool.h"
#include "support/test_pki.h"

namespace platform::headless {
// Readable notifications in test failures.
inline void PrintTo(const Notification& n, std::ostream* out) { *out << '{' << n.title << " | " << n.body << '}'; }
}  // namespace platform::headless

namespace halvoran::flows {

// The hand-over as it happened: the installer launches ("launch"), the app's clean-up
// ("clean-up") and the exits ("exit <code>"), in order; the first launch can be held until
// released. Launches are only recorded, or also really started (spawn_installer).
class HandOver {
 public:
  platform::updater::InstallHooks hooks();
  void record_cleanup();
  std::vector<std::string> steps() const;
  void hold_launches();
  void release_launches();
  void launch_for_real();
  // Called after each recorded launch or exit (the fixture wakes the UI loop with it).
  void set_nudge(std::function<void()> nudge) { nudge_ = std::move(nudge); }
  void clear();
  std::vector<platform::updater::InstallerCommand> launched() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> nudge_;
  bool holding_ = false;
  bool real_launches_ = false;
  std::vector<platform::updater::InstallerCommand> launched_;
  std::vector<std::string> steps_;
};

class Flows : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override { open_case(); }
  void TearDown() override { close_case(); }
  // Ends this case's app and starts over in new folders (for tables of cases).
  void next_case() {
    close_case();
    open_case();
  }

  // Starts the server and builds and starts the app with the endpoint
  // "<server>/desktop/latest.json"; the log keeps records up to `level`.
  void start(platform::log::Level level = platform::log::Level::Info);
  // What the server answers from now on, by request target (other targets: 404).
  void serve(std::map<std::string, halvoran::test::Response> routes);
  // A manifest offering `version` with one package (at `url`) for every platform.
  static std::string manifest(const std::string& version, const std::string& url, const std::string& signature);
  // Serves a manifest that offers `version` and, at "/pkg", `package` signed with the test key
  // (or `key`); `package_response` replaces the package's answer when given.
  void offer(const std::string& version, const std::string& package,
             const halvoran::test::MinisignKey* key = nullptr,
             std::optional<halvoran::test::Response> package_response = std::nullopt);

  // Runs `flow` as a task of the app and drives the UI loop until it has returned.
  void run_flow(const std::function<void(platform::AppHandle)>& flow);
  // Spawns `flow`; the returned flag turns true when it has returned.
  std::shared_ptr<std::atomic<bool>> spawn_flow(const std::function<void(platform::AppHandle)>& flow);

  // "[target][LEVEL] message" for every line written so far.
  std::vector<std::string> log_records() const;
  std::vector<platform::headless::Notification> notifications() const { return backend_->notifications(); }
  std::string base_url() const { return server_->base_url(); }
  std::vector<std::string> requested() const;  // request targets, in order

  static halvoran::test::MinisignKey* other_key_;
  platform::updater::UpdateLimits limits_;  // for the apps that start() builds from now on
  std::filesystem::path temp_;
  std::shared_ptr<platform::headless::HeadlessBackend> backend_;
  std::optional<platform::App> app_;
  HandOver hand_over_;

 private:
  static std::filesystem::path* folder_;
  static halvoran::test::TestPki* pki_;
  static halvoran::test::MinisignKey* key_;
  void open_case();
  void close_case();
  int cases_ = 0;
  std::unique_ptr<halvoran::test::HttpsServer> server_;
  std::shared_ptr<std::mutex> routes_mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::string, halvoran::test::Response>> routes_ =
      std::make_shared<std::map<std::string, halvoran::test::Response>>();
  bool log_open_ = false;
  std::filesystem::path log_folder_;  // the app's log folder
};

inline constexpr const char* kUpdaterTarget = "[halvoran_desktop_lib::updater]";

}  // namespace halvoran::flows
