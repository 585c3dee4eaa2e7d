// The application life cycle: a builder collects facilities (in registration order), the
// command handler, the setup hook and window-event listeners; build_app creates the core parts
// and sets the facilities up in order; run_app enters the event loop, runs the setup hook once
// when it is ready, and ends the process with the loop's exit code after the clean-up.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/app_context.h"
#include "platform/core/app_handle.h"
#include "platform/core/backend.h"
#include "platform/core/facility.h"
#include "platform/core/ipc.h"
#include "platform/core/local_content.h"
#include "platform/core/window.h"

namespace platform {

class App;

// Success, or an error whose text run_app reports.
using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;

class AppBuilder {
 public:
  explicit AppBuilder(std::shared_ptr<Backend> backend);
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;
  ~AppBuilder();

  // Appends; a name already in the list removes the earlier entry. The reserved names "core"
  // and kPlatformName are refused: build_app then fails with that refusal.
  AppBuilder& add_facility(std::unique_ptr<Facility> facility);
  // Default: declines every call.
  AppBuilder& set_command_handler(CommandHandler handler);
  // Default: does nothing and succeeds.
  AppBuilder& set_setup_hook(SetupHook hook);
  AppBuilder& add_window_event_listener(WindowEventListener listener);

  // The registered facilities' names, in list order.
  std::vector<std::string> facility_names() const;

  struct Parts;

 private:
  friend std::expected<App, std::string> build_app(AppBuilder&&,
                                                         std::shared_ptr<const AppContext>);
  std::unique_ptr<Parts> parts_;
};

AppBuilder create_app_builder(std::shared_ptr<Backend> backend);

class App {
 public:
  explicit App(AppHandle handle) : handle_(std::move(handle)) {}
  const AppHandle& handle() const { return handle_; }

 private:
  AppHandle handle_;
};

// On the UI thread. Creates the core parts, then sets up every facility in list order with its
// plugin_settings entry; the first failure ends the build with an error naming the facility,
// and the later ones are not set up.
std::expected<App, std::string> build_app(AppBuilder&& builder,
                                          std::shared_ptr<const AppContext> context);

// Enters the event loop; when it is ready runs the setup hook once (an error: "Failed to setup
// app: error encountered during setup hook: <text>" on standard error and exit 101). When the
// loop ends: every facility's on_exit, then the process ends with the loop's code.
[[noreturn]] void run_app(App&& app);
// The same, but returns the code after the clean-up and releases the app (tests).
int run_app_returning(App&& app);

// For loops a test drives step by step (the headless backend): start_app runs the ready step
// (the setup hook) on the calling UI thread; stop_app runs the clean-up, releases the app and
// returns `code`.
void start_app(const App& app);
int stop_app(App&& app, int code);

}  // namespace platform
