// The shell running on the headless backend for the reaction tests: the program's facilities
// (the update endpoint a loopback port that refuses connections), its command dispatcher and its
// real setup hook (main window, tray, state, deep-link listener), without the watchdog and the
// start-up check; page calls from the remote application; the log lines
// written meanwhile; helpers to poison a lock.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/backend/headless/headless_backend.h"
#include "platform/core/app.h"
#include "platform/core/poison_mutex.h"

namespace halvoran::testing {

// Log lines since `mark()`, each as "[target][LEVEL] message" (the time stamp cut off).
class LogCapture {
 public:
  LogCapture();  // installs the process-wide logger once (info level, one file)
  void mark();
  std::vector<std::string> lines() const;

 private:
  std::uintmax_t offset_ = 0;
};

// A page's answer: {true, "<json>"} or {false, "<json>"}.
platform::InvokeAnswer ok(const nlohmann::ordered_json& value);
platform::InvokeAnswer err(std::string_view text);

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  platform::headless::HeadlessBackend& backend() { return *backend_; }
  platform::AppHandle& app() { return *handle_; }
  std::shared_ptr<platform::headless::HeadlessWindow> main_window();
  // The texts of the tray menu's item `id` as the backend shows it now.
  std::string menu_text(std::string_view id);

  // A call of the remote application's page in the main window.
  platform::InvokeAnswer call(std::string command, nlohmann::json args);
  platform::InvokeAnswer call_with(std::string command, platform::InvokePayload payload,
                                   std::optional<std::string> page_url);
  // Log lines and main-window operations since the shell was set up.
  std::vector<std::string> logged() const { return log_.lines(); }
  void log_mark() { log_.mark(); }
  // Only the lines of one log target ("halvoran_desktop_lib" leaves out its sub-targets).
  std::vector<std::string> logged_from(std::string_view target) const;
  // Waits until `count` manual update checks have ended with their "check failed"
  // notification; answers how many there are.
  std::size_t await_failed_checks(std::size_t count);
  std::vector<std::string> window_operations();

  std::filesystem::path home_;

 private:
  std::size_t operations_at_start_ = 0;
  std::shared_ptr<platform::headless::HeadlessBackend> backend_;
  std::optional<platform::App> app_;
  std::optional<platform::AppHandle> handle_;
  LogCapture log_;
};

// Removes this process's test files now (for a process that ends without its clean-up).
void remove_test_files();

// Poisons `mutex` the way a holder that ends abnormally does.
template <class T>
void poison(platform::PoisonMutex<T>& mutex) {
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace halvoran::testing
