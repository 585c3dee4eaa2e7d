// AppHandle: the application as handlers, facilities and tasks reach it. Cheap to copy (a shared
// pointer to the app's record) and usable on any thread: shared state by type, application
// events, per-user folders, windows, tray menus, the task pool and the UI thread, exit.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/app_context.h"
#include "platform/core/fatal.h"
#include "platform/core/menu.h"
#include "platform/core/window.h"

namespace platform {

class Backend;
struct AppInner;

using EventId = uint64_t;
using EventListener = std::function<void(const std::string& payload_json)>;

// The full (demangled) name of a type, as the missing-state message shows it.
std::string type_name(const std::type_info& type);

class WeakAppHandle;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppInner> inner);

  // Shared state by type. The first registration of a type stays; a second returns false.
  template <class T>
  bool manage_state(std::shared_ptr<T> value) const {
    return put_state(typeid(T), std::move(value));
  }
  // The registered object; absent → ends abnormally with
  // "state() called before manage() for <type name>".
  template <class T>
  T& state() const {
    if (T* found = try_state<T>()) return *found;
    fatal("state() called before manage() for " + type_name(typeid(T)));
  }
  template <class T>
  T* try_state() const {
    return static_cast<T*>(find_state(typeid(T)));
  }

  // Application events. A listener gets only events emitted after it subscribed, on the UI
  // thread, with the payload as JSON text. emit also reaches the pages' listeners.
  EventId listen_event(std::string name, EventListener listener) const;
  void unlisten_event(EventId id) const;
  void emit(std::string_view name, const nlohmann::json& payload) const;

  // <roaming config home>/<identifier> and <local data home>/<identifier>/logs;
  // "unknown path" when the base folder cannot be determined.
  std::expected<std::filesystem::path, std::string> app_config_dir() const;
  std::expected<std::filesystem::path, std::string> app_log_dir() const;

  // Windows (UI thread for the window's own methods; lookups from any thread).
  std::shared_ptr<Window> get_webview_window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> webview_windows() const;  // in creation order
  // Creates the window on the UI thread (posting and waiting when called elsewhere); the
  // facilities see it before it is shown and returned.
  std::expected<std::shared_ptr<Window>, std::string> build_webview_window(WindowSpec spec) const;

  // Tray (on the UI thread; posted and waited for from elsewhere).
  std::expected<MenuItem, std::string> create_menu_item(std::string id, std::string text,
                                                        bool enabled) const;
  std::expected<void, std::string> create_tray_icon(TraySpec spec) const;
  // UI thread: whether the desktop shows a tray icon of the app now.
  bool tray_icon_shown() const;

  // Ends the event loop with `code`; run_app then cleans up and ends the process with it.
  void exit_app(int code) const;
  // The clean-up before an exit (every facility's on_exit, once); for code that ends the
  // process itself.
  void cleanup_before_exit() const;

  const AppContext& context() const;
  // What every page of a window runs before the window's own scripts: the context's
  // script_api_texts, then the facilities' page scripts in list order.
  std::vector<std::string_view> page_scripts() const;
  Backend& backend() const;

  // Tasks: detached, on the fixed worker pool; `name` names the task in a failure report.
  void spawn_task(std::function<void()> task, std::string name = "task") const;
  // Queues `fn` on the UI thread; false when the loop has ended.
  bool run_on_ui_thread(std::function<void()> fn) const;
  // Runs `fn` on the UI thread and waits for it (at once when already there); false when it
  // could not run because the loop has ended. Never call it while holding a lock the UI thread
  // may take.
  bool run_on_ui_thread_sync(std::function<void()> fn) const;
  bool on_ui_thread() const;

  WeakAppHandle weak() const;
  AppInner& inner() const { return *inner_; }

 private:
  bool put_state(std::type_index type, std::shared_ptr<void> value) const;
  void* find_state(std::type_index type) const;

  std::shared_ptr<AppInner> inner_;
};

// A handle that does not keep the app alive (for objects the app itself owns).
class WeakAppHandle {
 public:
  WeakAppHandle() = default;
  explicit WeakAppHandle(std::weak_ptr<AppInner> inner) : inner_(std::move(inner)) {}
  std::optional<AppHandle> lock() const;

 private:
  std::weak_ptr<AppInner> inner_;
};

}  // namespace platform
