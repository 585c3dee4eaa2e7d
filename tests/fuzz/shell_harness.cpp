/*
 * Builds a whole application on the headless backend and lends it out one input at a time.
 * for_input() creates or reuses the shell, then records how many window operations and
 * notifications the backend already holds. window_operations() and notifications() cut their lists
 * at those marks, and check_navigations() works on the cut list, so start-up work and earlier
 * inputs stay out of an input's results. The temporary folder, logger and application context are
 * made once on first use and shared by later shells.
 */
#include "tests/fuzz/shell_harness.h"

#include <cstdlib>
#include <stdexcept>

#include <curl/curl.h>

#include "config/capability_tables.h"
#include "config/deployment_values.h"
#include "platform/backend/headless/task_drain.h"
#include "platform/core/app_context.h"
#include "platform/facilities/autostart.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/notification.h"
#include "platform/facilities/opener.h"
#include "platform/facilities/single_instance.h"
#include "platform/log/logger.h"
#include "platform/updater/updater_facility.h"
#include "src/commands/dispatch.h"
#include "src/lib/close_to_tray.h"
#include "src/lib/second_instance.h"
#include "src/lib/setup.h"
#include "src/updater/updater_target.h"
#include "tests/fuzz/fuzz_support.h"

namespace halvoran::fuzz {
namespace {

const TempFolder& folder() {
  static const TempFolder folder("shell");
  return folder;
}

// The static's initializer runs on the first call only, so later shells keep the same logger. If
// init fails, the exception leaves the static unset and the next call tries again.
void install_logger() {
  static const bool installed = [] {
    platform::log::LogOptions options;
    options.targets = {{platform::log::TargetKind::LogDir, "fuzz"}};
    options.level = platform::log::Level::Trace;
    options.max_file_size = 1u << 20;
    const auto logs = folder().path() / "logs";
    auto done = platform::log::init(options, [logs] { return logs; });
    if (!done) throw std::runtime_error(done.error());
    return true;
  }();
  (void)installed;
}

std::shared_ptr<const platform::AppContext> shell_context() {
  static const auto context = [] {
    auto c = std::make_shared<platform::AppContext>();
    c->product_name = "Halvoran";
    c->app_version = std::string(config::deployment::kAppVersion);
    c->identifier = std::string(config::deployment::kIdentifier);
    c->plugin_settings["deep-link"] = {{"desktop", {{"schemes", {"halvoran"}}}}};
    // Update checks that a link starts fail at once on a closed loopback port.
    c->plugin_settings["updater"] = {{"endpoints", {"https://127.0.0.1:9/latest.json"}},
                                     {"pubkey", std::string(config::deployment::kUpdaterPubkey)}};
    // The capabilities are built for the same origin that the constructor navigates to and
    // page_call() reports as its page.
    c->capabilities = std::make_shared<platform::CapabilitySet>(
        config::build_capability_set(config::deployment::kRemoteOrigin));
    return c;
  }();
  return context;
}

}  // namespace

Shell::Shell() {
  install_logger();
  ::unsetenv("HALVORAN_UPDATER_URL");  // its override would send checks off this machine
  const auto home = folder().path() / "home";
  // A new shell starts without the files an earlier one left. This must come before the backend is
  // given the folder, and no other shell may still be using it.
  std::filesystem::remove_all(home);
  backend_ = std::make_shared<platform::headless::HeadlessBackend>(home);
  auto builder = platform::create_app_builder(backend_);
  builder.add_facility(std::make_unique<platform::SingleInstanceFacility>(&on_second_instance));
  builder.add_facility(std::make_unique<platform::OpenerFacility>());
  builder.add_facility(std::make_unique<platform::DeepLinkFacility>());
  builder.add_facility(std::make_unique<platform::NotificationFacility>());
  builder.add_facility(std::make_unique<platform::AutostartFacility>());
  builder.add_facility(std::make_unique<platform::updater::UpdaterFacility>(updater_build_target()));
  builder.set_command_handler(&dispatch_command);
  builder.add_window_event_listener(&on_window_event);
  // Empty functions stand in for the background tasks, so the setup hook has something to call but
  // nothing runs.
  StartupTasks tasks{[](platform::AppHandle) {}, [](platform::AppHandle, bool) {}};
  builder.set_setup_hook([tasks](platform::AppHandle& app) { return setup(app, tasks); });
  auto built = platform::build_app(std::move(builder), shell_context());
  if (!built) throw std::runtime_error(built.error());
  app_.emplace(std::move(*built));
  handle_.emplace(app_->handle());
  platform::start_app(*app_);
  backend_->run_until_idle();
  check(backend_->window("main") != nullptr, "the setup hook made the main window");
  // The start page hands the window over to the remote application: links open at once.
  check(backend_->attempt_navigation("main", std::string(config::deployment::kRemoteOrigin) + "/") == true,
        "the start page hands over");
}

// A caller must not keep the reference across calls: calls 1 to 256 return the same shell, and
// call 257 destroys it and returns another.
Shell& Shell::for_input() {
  // The TLS library cleans up at exit; set up before the shell, it cleans up after the last
  // shell is gone and its workers have released their per-thread state.
  static const bool tls_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  check(tls_ready, "the HTTP library starts");
  static std::unique_ptr<Shell> shell;
  if (!shell || shell->inputs_ == kInputsPerShell) {
    // The old shell has to go first. With make_unique alone, the new constructor would run while
    // the old one was alive and delete the home folder they share.
    shell.reset();
    shell = std::make_unique<Shell>();
  }
  ++shell->inputs_;
  // Taken after construction, so the start page's navigation falls before the mark.
  shell->operations_before_ = shell->backend_->window("main")->operations().size();
  shell->notifications_before_ = shell->backend_->notifications().size();
  return *shell;
}

// Pending work runs while the application still exists, then the handle is dropped before the
// application it came from is stopped. Moving out of app_ leaves the optional engaged, hence the
// reset, and this shell's hold on the backend ends last.
Shell::~Shell() {
  backend_->run_until_idle();
  handle_.reset();
  platform::stop_app(std::move(*app_), 0);
  app_.reset();
  backend_.reset();
}

std::optional<platform::InvokeAnswer> Shell::page_call(std::string command, platform::InvokePayload payload) {
  return backend_->page_invoke("main", std::move(command), std::move(payload),
                               std::string(config::deployment::kRemoteOrigin) + "/stations");
}

// Relies on the backend's list only growing within a shell: with a mark of 7 and 9 operations now,
// the result is those at indexes 7 and 8.
std::vector<std::string> Shell::window_operations() const {
  auto all = backend_->window("main")->operations();
  return {all.begin() + static_cast<std::ptrdiff_t>(operations_before_), all.end()};
}

std::vector<platform::headless::Notification> Shell::notifications() const {
  auto all = backend_->notifications();
  return {all.begin() + static_cast<std::ptrdiff_t>(notifications_before_), all.end()};
}

void Shell::wait_for_tasks() {
  check(platform::headless::wait_for_tasks(*handle_, *backend_), "the tasks end");
}

void Shell::check_navigations() const {
  // The closing slash ends the host name. Without it, app.example.org would pass for an origin on
  // app.example.
  const std::string allowed = "navigate " + std::string(config::deployment::kRemoteOrigin) + "/";
  for (const std::string& operation : window_operations()) {
    if (operation.starts_with("navigate ")) check(operation.starts_with(allowed), "navigation stays on the origin");
  }
}

}  // namespace halvoran::fuzz
