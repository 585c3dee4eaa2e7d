/*
 * Carries out a handle's operations on the record that its copies share. Lookups take the mutex of
 * the map or list they read, while building windows, menu items and tray icons is moved to the UI
 * thread and the caller waits for the result. Events are split in two: the listeners are picked on
 * the emitting thread and called on the UI thread. Menu items and the tray callback get weak
 * handles, so they don't prolong the app's life. AppInner::release belongs at the very end, as it
 * empties the record that these methods read.
 */
#include "platform/core/app_handle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <future>

#include "platform/core/app_inner.h"
#include "platform/core/local_content.h"
#include "platform/core/menu_shared.h"
#include "platform/core/page_protocol.h"

namespace platform {

namespace {
constexpr std::string_view kUnknownPath = "unknown path";
constexpr std::string_view kLoopEnded = "the event loop has ended";

// Replaces the base's own error by the fixed text. A base of /home/u/.config with identifier
// demo.app gives /home/u/.config/demo.app. The identifier has to be relative, because joining an
// absolute path would drop the base.
std::expected<std::filesystem::path, std::string> under_identifier(
    std::expected<std::filesystem::path, std::string> base, const std::string& identifier) {
  if (!base) return std::unexpected(std::string(kUnknownPath));
  return *base / identifier;
}

// Runs `make` on the UI thread (waiting for it from elsewhere) and gives its result.
template <class T, class F>
std::expected<T, std::string> on_ui(const AppHandle& app, F&& make) {
  // Stays empty until make has run, so T needs no default value. Capturing it by reference works
  // because the call below doesn't return while the queued function could still run.
  std::optional<std::expected<T, std::string>> result;
  if (!app.run_on_ui_thread_sync([&] { result.emplace(make()); })) {
    return std::unexpected(std::string(kLoopEnded));
  }
  return std::move(*result);
}
}  // namespace

std::string type_name(const std::type_info& type) {
  int status = 0;
  // The demangler allocates the name with malloc, hence the copy and the free below. With this ABI
  // int arrives as "i" and leaves as "int"; a name it can't decode is returned as it came.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return type.name();
  std::string name(demangled);
  std::free(demangled);
  return name;
}

AppHandle::AppHandle(std::shared_ptr<AppInner> inner) : inner_(std::move(inner)) {}

bool AppHandle::put_state(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(inner_->state_mutex);
  // emplace leaves an existing entry alone, so false tells the caller that its object was not
  // stored.
  return inner_->states.emplace(type, std::move(value)).second;
}

// The pointer is used after the lock is gone. That holds because put_state doesn't replace an
// entry; release is what drops them.
void* AppHandle::find_state(std::type_index type) const {
  std::lock_guard lock(inner_->state_mutex);
  auto found = inner_->states.find(type);
  return found == inner_->states.end() ? nullptr : found->second.get();
}

EventId AppHandle::listen_event(std::string name, EventListener listener) const {
  return inner_->events.listen(std::move(name), std::move(listener));
}

void AppHandle::unlisten_event(EventId id) const { inner_->events.unlisten(id); }

void AppHandle::emit(std::string_view name, const nlohmann::json& payload) const {
  inner_->deliver(*this, name, payload, std::nullopt);
}

std::expected<std::filesystem::path, std::string> AppHandle::app_config_dir() const {
  return under_identifier(backend().paths().config_home(), inner_->context->identifier);
}

std::expected<std::filesystem::path, std::string> AppHandle::app_log_dir() const {
  auto dir = under_identifier(backend().paths().data_home(), inner_->context->identifier);
  if (!dir) return dir;
  return *dir / "logs";
}

std::shared_ptr<Window> AppHandle::get_webview_window(std::string_view label) const {
  // The shared pointer handed out keeps the window object alive even if its Destroyed event takes
  // it off the list right afterwards.
  std::lock_guard lock(inner_->windows_mutex);
  for (const auto& window : inner_->windows) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Window>> AppHandle::webview_windows() const {
  // Returns a copy made under the lock, so callers can loop over it and call windows while the
  // list changes.
  std::lock_guard lock(inner_->windows_mutex);
  return inner_->windows;
}

std::expected<std::shared_ptr<Window>, std::string> AppHandle::build_webview_window(
    WindowSpec spec) const {
  return on_ui<std::shared_ptr<Window>>(*this, [&]() -> std::expected<std::shared_ptr<Window>, std::string> {
    // Checked on the UI thread, where the window is also added, so requests from other threads
    // queue up behind each other instead of both finding the label free.
    if (get_webview_window(spec.label)) {
      return std::unexpected("a window with the label `" + spec.label + "` already exists");
    }
    // A text that parses by itself is used as it is. One without a scheme, such as
    // "settings.html", fails to parse and becomes a local content URL.
    auto absolute = url::Url::parse(spec.url);
    url::Url first_page = absolute ? *absolute : local_url(spec.url);
    if (spec.on_navigation) {
      // The capture moves the old callback out before the wrapper takes its place, so the wrapper
      // doesn't call itself. allowed starts as false: without an answer from decide the navigation
      // is refused.
      spec.on_navigation = [decide = std::move(spec.on_navigation)](const url::Url& target) {
        bool allowed = false;
        call_guarded_on_ui([&] { allowed = decide(target); });
        return allowed;
      };
    }
    auto window = backend().create_window(*this, spec, first_page);
    if (!window) return window;
    {
      // The lock covers just the insertion. The facilities called below may look windows up, which
      // takes the same non-recursive mutex.
      std::lock_guard lock(inner_->windows_mutex);
      inner_->windows.push_back(*window);
    }
    AppHandle self = *this;
    for (auto& facility : inner_->facilities) facility->on_window_created(self, **window);
    // A window that a facility has already shown is left alone. A failed show is ignored, and the
    // caller still gets the window.
    if (!(*window)->is_visible()) (void)(*window)->show();
    return window;
  });
}

std::expected<MenuItem, std::string> AppHandle::create_menu_item(std::string id, std::string text,
                                                                 bool enabled) const {
  return on_ui<MenuItem>(*this, [&]() -> std::expected<MenuItem, std::string> {
    // The native item is made first because id and text are moved into the shared part afterwards.
    auto native = backend().tray().create_menu_item(id, text, enabled);
    if (!native) return std::unexpected(native.error());
    auto shared = std::make_shared<MenuItem::Shared>(
        std::move(id), std::move(text), enabled, std::move(*native), weak());
    return MenuItem(std::move(shared));
  });
}

std::expected<void, std::string> AppHandle::create_tray_icon(TraySpec spec) const {
  return on_ui<void>(*this, [&]() -> std::expected<void, std::string> {
    std::function<void(const std::string&)> on_menu_event;
    if (spec.on_menu_event) {
      // Copies the handler, since the spec belongs to the caller and the icon outlives this call.
      // An item activated after the app is gone does nothing.
      on_menu_event = [weak_app = weak(), handler = spec.on_menu_event](const std::string& item) {
        if (auto app = weak_app.lock()) call_guarded_on_ui([&] { handler(*app, item); });
      };
    }
    return backend().tray().create_icon(spec, context().identifier, std::move(on_menu_event));
  });
}

bool AppHandle::tray_icon_shown() const { return backend().tray().icon_shown(); }

void AppHandle::exit_app(int code) const { backend().loop().quit(code); }

void AppHandle::cleanup_before_exit() const {
  // Holds its own reference to the record while the hooks run. on_exit must not call
  // cleanup_before_exit again: entering call_once on the same flag from inside would deadlock.
  auto run_exit_hooks = [inner = inner_] {
    std::call_once(inner->cleanup_once, [&] {
      AppHandle app(inner);
      for (auto& facility : inner->facilities) facility->on_exit(app);
    });
  };
  // False means the loop can't run the hooks any more, so they run on the calling thread.
  if (!run_on_ui_thread_sync(run_exit_hooks)) run_exit_hooks();
}

const AppContext& AppHandle::context() const { return *inner_->context; }

std::vector<std::string_view> AppHandle::page_scripts() const {
  // Copies the views, not the texts, so the context and the facilities must outlive the result.
  std::vector<std::string_view> scripts(context().script_api_texts);
  for (const auto& facility : inner_->facilities) {
    for (std::string_view text : facility->page_scripts()) scripts.push_back(text);
  }
  return scripts;
}

Backend& AppHandle::backend() const { return *inner_->backend; }

void AppHandle::spawn_task(std::function<void()> task, std::string name) const {
  inner_->tasks->spawn(std::move(task), std::move(name));
}

bool AppHandle::run_on_ui_thread(std::function<void()> fn) const {
  return backend().loop().post([fn = std::move(fn)] { call_guarded_on_ui(fn); });
}

bool AppHandle::run_on_ui_thread_sync(std::function<void()> fn) const {
  // Posting and waiting here would block the very thread that has to run fn. This path calls fn
  // without the guard, so an exception reaches the caller.
  if (on_ui_thread()) {
    fn();
    return true;
  }
  // Shared because std::function needs a copyable callable and a promise can't be copied.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  bool posted = backend().loop().post([fn = std::move(fn), done]() mutable {
    call_guarded_on_ui(fn);
    done->set_value();
  });
  done.reset();  // a dropped post breaks the promise and wakes us
  if (!posted) return false;
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

bool AppHandle::on_ui_thread() const { return backend().loop().is_ui_thread(); }

WeakAppHandle AppHandle::weak() const { return WeakAppHandle(inner_); }

std::optional<AppHandle> WeakAppHandle::lock() const {
  if (auto inner = inner_.lock()) return AppHandle(std::move(inner));
  return std::nullopt;
}

void AppInner::deliver(const AppHandle& app, std::string_view event,
                       const nlohmann::json& payload,
                       std::optional<std::string_view> target_window) {
  // The listeners are settled here, at the time of the emit, not when the queued delivery runs.
  auto delivery = std::make_shared<EventHub::Delivery>(events.snapshot(event, target_window));
  if (delivery->app.empty() && delivery->pages.empty()) return;
  auto run = [app, delivery, name = std::string(event), payload] {
    std::string text = payload.dump();
    for (const auto& listener : delivery->app) listener(text);
    for (const auto& page : delivery->pages) {
      // Looked up again by label, since the window may have closed between the emit and this run;
      // its page is then skipped.
      if (auto window = app.get_webview_window(page.window_label)) {
        window->send_to_page(page_event_message(name, page.listener, page.handler, payload));
      }
    }
  };
  // On the UI thread the listeners have run before emit returns. From elsewhere they run later, or
  // not at all if the loop has ended.
  if (app.on_ui_thread()) {
    run();
  } else {
    app.run_on_ui_thread(std::move(run));
  }
}

void AppInner::release() {
  // Tasks stop first, before the things they may reach through a handle are taken away.
  if (tasks) tasks->stop();
  events.clear();
  std::vector<std::shared_ptr<Window>> closed;
  {
    std::lock_guard lock(windows_mutex);
    // Swapped out so that window destructors run without the mutex, in case they call back into
    // the app. The states below are handled the same way.
    closed.swap(windows);
  }
  closed.clear();
  decltype(states) dropped_states;
  {
    std::lock_guard lock(state_mutex);
    dropped_states.swap(states);
  }
  dropped_states.clear();
  window_listeners.clear();
  command_handler = nullptr;
  setup_hook = nullptr;
  // Facilities go last, so they still exist while windows, states and callbacks are destroyed.
  facilities.clear();
}

}  // namespace platform
