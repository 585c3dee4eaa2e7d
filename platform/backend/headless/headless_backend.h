// An in-process backend for tests. It records what the app does (windows and their operations,
// tray icons and menu item texts, notifications, opener calls, autostart entries, instance
// hand-overs), has switches to make each service fail, and lets a test play the user and the
// system: window events and close requests, menu clicks, navigation decisions, page IPC calls,
// later launches, a desktop without a tray host. Its loop runs on the test thread (the UI thread
// is the thread that created the backend): either blocking (run_app_returning) or step by step
// (start_app, then run_until_idle / run_until, then stop_app). Posts from workers are queued
// and drained there.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/app_handle.h"
#include "platform/core/backend.h"
#include "platform/core/ipc.h"

namespace platform::headless {

class HeadlessWindow;

struct Notification {
  std::string title;
  std::string body;
  friend bool operator==(const Notification&, const Notification&) = default;
};

struct TrayRecord {
  std::string id;
  uint32_t icon_width = 0;
  uint32_t icon_height = 0;
  std::optional<std::string> tooltip;
  // Items as "id|text|enabled" ("enabled" or "disabled"), separators as "---", in menu order;
  // texts as they are now.
  std::vector<std::string> menu;
};

class HeadlessBackend : public Backend {
 public:
  // Per-user folders under `home`: config/, data/, runtime/; the executable home/bin/app.
  explicit HeadlessBackend(std::filesystem::path home);
  ~HeadlessBackend() override;

  // --- Backend
  std::string_view name() const override { return "headless"; }
  EventLoop& loop() override;
  std::expected<std::shared_ptr<Window>, std::string> create_window(
      const AppHandle& app, const WindowSpec& spec, const url::Url& first_page) override;
  Tray& tray() override;
  Notifier& notifier() override;
  Opener& opener() override;
  Autostart& autostart() override;
  InstanceChannel& instance_channel() override;
  Paths& paths() override;
  const LaunchMessage& own_launch() const override;

  // --- the loop, driven by the test (UI thread)
  // Runs queued work until the queue is empty.
  void run_until_idle();
  // Runs queued work, waiting for posts from other threads, until done() holds (true) or the
  // loop has ended without it (false). done() is checked after each post and now and then.
  bool run_until(const std::function<bool()>& done);
  // Set once the loop has been asked to end.
  std::optional<int> exit_code() const;

  // --- switches (any thread); an error text makes the service fail with it
  void fail_window_creation(std::optional<std::string> error);
  void fail_tray(std::optional<std::string> error);        // tray icon creation
  void fail_menu_items(std::optional<std::string> error);  // menu item creation
  void fail_menu_texts(std::optional<std::string> error);  // menu item text changes
  void fail_notifications(std::optional<std::string> error);
  void fail_opener(std::optional<std::string> error);
  void fail_autostart(std::optional<std::string> error);
  // Whether a tray host shows the tray icons (at first it does).
  void set_tray_shown(bool shown);
  void set_paths_unknown(bool unknown);
  // The monitors' work areas that windows created from now on see, the primary's first
  // (at first one 1920 x 1080 monitor at 0,0).
  void set_monitor_work_areas(std::vector<MonitorArea> areas);
  void set_own_launch(LaunchMessage launch);
  enum class OtherInstance { None, Reachable, Unanswered };
  void set_other_instance(OtherInstance other);

  // --- recordings (any thread)
  std::shared_ptr<HeadlessWindow> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;  // every window ever created, in order
  std::vector<Notification> notifications() const;
  // The application name and desktop entry the notifier was given (empty until then).
  std::pair<std::string, std::string> notification_sender() const;
  std::vector<std::string> opened() const;
  std::map<std::string, AutostartEntry> autostart_entries() const;
  std::vector<TrayRecord> trays() const;
  std::vector<LaunchMessage> handed_over() const;  // launches sent to the other instance
  std::optional<std::string> instance_key() const;  // the key the app acquired
  bool instance_released() const;
  const std::filesystem::path& home() const { return home_; }

  // --- playing the user and the system (UI thread)
  // Delivers an event of that kind to the window (CloseRequested: see request_close).
  void fire_window_event(std::string_view label, WindowEventKind kind);
  // The user's close request: true when the window was destroyed (not prevented).
  bool request_close(std::string_view label);
  // Activates a menu item of a tray icon; false when there is no such icon.
  bool click_menu_item(std::string_view tray_id, std::string_view item_id);
  // A top-level navigation attempt in the window: the handler's decision (nullopt when the
  // target does not parse). An allowed navigation loads the page, which is reported as loaded.
  // (Window::navigate asks the handler the same way; the first page of a window loads without
  // asking or being reported.)
  std::optional<bool> attempt_navigation(std::string_view label, std::string_view target);
  // A navigation of a frame inside the window's page, asked about as the GTK backend asks about
  // frames' targets of non-web schemes: the handler's decision; the main frame's page stays.
  std::optional<bool> attempt_frame_navigation(std::string_view label, std::string_view target);
  // A main-frame load of `target` that a decision stops (not the network): the handler is asked as
  // at the GTK backend's load failure, and when it allows, the window shows the engine's error
  // page under `target`, which is no loaded page.
  std::optional<bool> fail_load(std::string_view label, std::string_view target);
  // A main-frame load of `target` in the window that fails on the network: the unreachable
  // handler's answer (false without one; nullopt when the target does not parse).
  std::optional<bool> fail_unreachable(std::string_view label, std::string_view target);
  // A page call from the window's page (its current URL, or `page_url` when given). Returns the
  // answer once the queue is idle (nullopt when none came).
  std::optional<InvokeAnswer> page_invoke(std::string_view label, std::string command,
                                          InvokePayload payload,
                                          std::optional<std::string> page_url = std::nullopt);
  // A later launch of the program reaching this (primary) instance.
  void later_launch(LaunchMessage launch);

  struct Impl;

 private:
  std::filesystem::path home_;
  std::unique_ptr<Impl> impl_;
};

// A recorded window. Operations are recorded as texts: "show", "hide", "unminimize",
// "set_focus", "navigate <href>", "close", "maximize", "toggle_maximize", "toggle_devtools",
// "set_size <w>x<h>", "set_position <x>,<y>", "set_decorated <0|1>", "set_fullscreen <0|1>".
class HeadlessWindow : public Window {
 public:
  HeadlessWindow(WeakAppHandle app, WindowSpec spec, url::Url first_page,
                 std::vector<MonitorArea> monitors);

  const std::string& label() const override { return spec_.label; }
  WindowResult show() override;
  WindowResult hide() override;
  WindowResult unminimize() override;
  WindowResult set_focus() override;
  WindowResult navigate(const url::Url& target) override;
  WindowResult close() override;
  WindowResult maximize() override;
  WindowResult toggle_maximize() override;
  WindowResult toggle_devtools() override;
  WindowResult set_size(PhysicalSize size) override;
  WindowResult set_position(PhysicalPosition position) override;
  WindowResult set_decorated(bool decorated) override;
  WindowResult set_fullscreen(bool fullscreen) override;

  std::string title() const override;
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  PhysicalPosition inner_position() const override;
  PhysicalPosition outer_position() const override;
  bool knows_position() const override { return true; }
  double scale_factor() const override { return 1.0; }
  bool is_visible() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_fullscreen() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_resizable() const override { return true; }
  PhysicalSize min_inner_size() const override;
  std::vector<MonitorArea> monitor_work_areas() const override { return monitors_; }
  std::optional<MonitorArea> shown_work_area() const override { return std::nullopt; }  // never on a screen
  std::optional<url::Url> url() const override;
  void send_to_page(const std::string& message) override;

  // --- for tests
  const WindowSpec& spec() const { return spec_; }
  // The scripts the page would get, in injection order (the app's page_scripts, then the
  // window's).
  std::vector<std::string> injected_scripts() const;
  std::vector<std::string> operations() const;
  std::vector<std::string> page_messages() const;  // JSON texts sent to the page
  bool destroyed() const;
  void set_minimized(bool minimized);
  // Makes every later operation of this name fail with `error` (e.g. "show"); nullopt clears.
  void fail_operation(std::string operation, std::optional<std::string> error);

 private:
  friend class HeadlessBackend;
  // Records the operation; its switched-on failure, or an error once the window is gone.
  WindowResult record(std::string operation);
  void deliver(WindowEventKind kind);
  // The close path: CloseRequested, then unless prevented the window is destroyed (true).
  bool close_request();
  void destroy();
  bool allows(const url::Url& target) const;  // the navigation handler's answer
  // Asks the navigation handler; an allowed target is loaded (a new page).
  bool navigate_to(const url::Url& target);
  // Shows `page` in the main frame; `loaded` reports it to on_page_loaded (false: an error page).
  void load(const url::Url& page, bool loaded = true);

  WeakAppHandle app_;
  WindowSpec spec_;
  std::vector<MonitorArea> monitors_;
  mutable std::mutex mutex_;
  std::optional<url::Url> url_;
  std::vector<std::string> operations_;
  std::vector<std::string> page_messages_;
  std::map<std::string, std::string> failing_;
  PhysicalSize size_;
  PhysicalPosition position_;
  bool visible_ = true, minimized_ = false, maximized_ = false, fullscreen_ = false;
  bool focused_ = false, decorated_ = true, destroyed_ = false;
};

}  // namespace platform::headless
