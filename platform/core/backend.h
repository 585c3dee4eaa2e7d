// The interfaces a backend implements (GTK/WebKitGTK in the product, an in-process one in
// tests). Rules for implementers:
// - the UI thread is the thread that created the backend; build_app and run_app run there;
// - every call from the backend into code that is not its own goes through call_guarded_on_ui
//   (fatal.h), except the core's entry points (invoke, deliver_window_event, page_changed),
//   which guard themselves;
// - window events go to deliver_window_event (backend_host.h), a new document in a main frame
//   to page_changed; page calls to invoke (ipc.h), with the page's URL taken at the native layer;
// - a facility that ends the process itself calls AppHandle::cleanup_before_exit, then
//   end_process (fatal.h).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/menu.h"
#include "platform/core/window.h"

namespace platform {

class AppHandle;

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs the loop on the UI thread; calls `on_ready` once when it is ready; returns the code
  // given to quit.
  virtual int run(std::function<void()> on_ready) = 0;
  // Any thread. Ends the loop with `code` (also when asked before run: run then returns at once).
  virtual void quit(int code) = 0;
  // Any thread. Queues `fn` to run on the UI thread; false when the loop has ended. A queued
  // function that will never run is destroyed, not leaked (waiters rely on that).
  virtual bool post(std::function<void()> fn) = 0;
  virtual bool is_ui_thread() const = 0;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual std::expected<std::shared_ptr<NativeMenuItem>, std::string> create_menu_item(
      const std::string& id, const std::string& text, bool enabled) = 0;
  // Builds and shows the icon with its menu for the application `app_id` (its identifier);
  // `on_menu_event` gets the activated item's id.
  virtual std::expected<void, std::string> create_icon(
      const TraySpec& spec, std::string_view app_id,
      std::function<void(const std::string& item_id)> on_menu_event) = 0;
  // Whether a tray host shows an icon of create_icon now (false before the first icon, and
  // while the desktop has no tray host).
  virtual bool icon_shown() const = 0;
};

// Any thread: hands a notification to the system and returns.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // Before the first show: the application's name and its desktop entry's name (without
  // ".desktop"), from which desktops take the name and icon they show with a notification.
  virtual void set_sender(const std::string& app_name, const std::string& desktop_entry) = 0;
  virtual std::expected<void, std::string> show(const std::string& title,
                                                const std::string& body) = 0;
};

// Any thread: opens a URL or a path with the system's default handler.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual std::expected<void, std::string> open(std::string_view url_or_path) = 0;
};

struct AutostartEntry {
  std::string name;
  std::filesystem::path executable;
  std::vector<std::string> args;
  std::string icon;  // the app's icon by its name in the icon theme; empty: none
};

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual std::expected<void, std::string> enable(const AutostartEntry& entry) = 0;
  virtual std::expected<void, std::string> disable(std::string_view name) = 0;
  virtual std::expected<bool, std::string> is_enabled(std::string_view name) = 0;
};

// A launch of the program: its argument list (program path first) and working directory, and
// the token with which its launcher lets it bring a window forward (XDG_ACTIVATION_TOKEN on
// Wayland, DESKTOP_STARTUP_ID on X11; empty: none).
struct LaunchMessage {
  std::vector<std::string> args;
  std::string cwd;
  std::string activation_token{};
};

enum class InstanceRole {
  Primary,     // this process holds the guard; later launches arrive at on_later_launch
  HandedOver,  // another instance holds it and has received `own`: this launch should end
  Unanswered    // another instance holds it but did not take `own` in time: this launch should
                // end with an error, not start a second instance
};

class InstanceChannel {
 public:
  virtual ~InstanceChannel() = default;
  // Takes the per-user guard named by `key`, or hands `own` to its holder. As primary,
  // `on_later_launch` is called on the UI thread for every later launch.
  virtual std::expected<InstanceRole, std::string> acquire(
      std::string_view key, const LaunchMessage& own,
      std::function<void(LaunchMessage)> on_later_launch) = 0;
  // Gives the guard up (at exit).
  virtual void release() = 0;
};

// Per-user base folders; errors when a folder cannot be determined.
class Paths {
 public:
  virtual ~Paths() = default;
  virtual std::expected<std::filesystem::path, std::string> config_home() = 0;  // roaming
  virtual std::expected<std::filesystem::path, std::string> data_home() = 0;    // local
  virtual std::expected<std::filesystem::path, std::string> runtime_dir() = 0;
  virtual std::expected<std::filesystem::path, std::string> cache_home() = 0;
  virtual std::expected<std::filesystem::path, std::string> current_exe() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string_view name() const = 0;
  virtual EventLoop& loop() = 0;
  // UI thread. `first_page` is the window's url resolved (local content or absolute). The window
  // may be made hidden: build_webview_window shows it once the facilities have restored it.
  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(
      const AppHandle& app, const WindowSpec& spec, const url::Url& first_page) = 0;
  virtual Tray& tray() = 0;
  virtual Notifier& notifier() = 0;
  virtual Opener& opener() = 0;
  virtual Autostart& autostart() = 0;
  virtual InstanceChannel& instance_channel() = 0;
  virtual Paths& paths() = 0;
  // This process's own launch.
  virtual const LaunchMessage& own_launch() const = 0;
};

}  // namespace platform
