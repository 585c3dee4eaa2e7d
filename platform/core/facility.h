// Facility: a unit of native features added to the app builder under a name. It is set up once
// while the app is built (in registration order, with its plugin_settings entry or nullptr) and
// registers its services there with manage_state; it may take its own page commands
// ("plugin:<name>|<cmd>"), give every page page scripts of its own, follow windows, and clean
// up at exit.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/app_handle.h"
#include "platform/core/ipc.h"
#include "platform/core/window.h"

namespace platform {

class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  // UI thread, during build_app. An error ends the build.
  virtual std::expected<void, std::string> setup(AppHandle& app,
                                                 const nlohmann::json* settings) = 0;
  // A page call of "plugin:<name>|..." that passed the check: answer it and return true, or
  // return false (the caller then answers "Command {} not found").
  virtual bool handle_command(InvokeCall&) { return false; }
  // Scripts for every page of every window (main frame, document start), run after the
  // context's script_api_texts; constant texts of the program.
  virtual std::vector<std::string_view> page_scripts() const { return {}; }
  // A window was created (before build_webview_window returns).
  virtual void on_window_created(AppHandle&, Window&) {}
  // Every window event, before the app's listeners.
  virtual void on_window_event(AppHandle&, Window&, WindowEvent&) {}
  // The app is ending (once).
  virtual void on_exit(AppHandle&) {}
};

}  // namespace platform
