// The shell on the headless backend for the fuzz targets that reach it through the page, a link
// or a later launch, once its start page has handed the window over to the remote application:
// the program's facilities, command dispatcher, window-event handler and real setup hook, the
// background tasks left out, update checks sent to a closed loopback port (so they fail), and the
// process-wide logger writing every level to a small file so messages are formatted too. Making a
// shell starts and ends a pool of threads, which costs far more than an input, so one shell
// serves a run of inputs and is then replaced (which also bounds what the backend records).
// A target waits for the tasks its input started (wait_for_tasks) before it returns: the
// fuzzer's leak check after each input would otherwise count what a running task still holds.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/headless/headless_backend.h"
#include "platform/core/app.h"

namespace halvoran::fuzz {

class Shell {
 public:
  // The shell for the next input: the current one, or a fresh one after kInputsPerShell inputs.
  static Shell& for_input();
  static constexpr int kInputsPerShell = 256;

  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  platform::headless::HeadlessBackend& backend() { return *backend_; }
  platform::AppHandle& app() { return *handle_; }
  // A call of the remote application's page in the main window.
  std::optional<platform::InvokeAnswer> page_call(std::string command, platform::InvokePayload payload);
  // The main window's operations since for_input() handed the shell out.
  std::vector<std::string> window_operations() const;
  // Every navigation of the main window since then stays on the remote application's origin.
  void check_navigations() const;
  // The notifications shown since then.
  std::vector<platform::headless::Notification> notifications() const;
  // Drives the UI loop until every task spawned so far has ended.
  void wait_for_tasks();

 private:
  std::shared_ptr<platform::headless::HeadlessBackend> backend_;
  std::optional<platform::App> app_;
  std::optional<platform::AppHandle> handle_;
  size_t operations_before_ = 0;
  size_t notifications_before_ = 0;
  int inputs_ = 0;
};

}  // namespace halvoran::fuzz
