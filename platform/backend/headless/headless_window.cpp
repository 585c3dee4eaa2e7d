/*
 * Keeps a window purely in memory. Each requested operation goes through record, which logs it and
 * may answer with a preset failure; only a success goes on to change the state. Navigation asks
 * the spec's handler, stores the URL and tells the app, while closing asks the app first and then
 * destroys the window. Changing fields are guarded by `mutex_`, which is released before the app
 * or a spec callback is called, because these may call back into the window.
 */
#include <cmath>

#include <fmt/format.h>

#include "platform/backend/headless/headless_impl.h"
#include "platform/core/backend_host.h"

namespace platform::headless {

HeadlessWindow::HeadlessWindow(WeakAppHandle app, WindowSpec spec, url::Url first_page,
                               std::vector<MonitorArea> monitors)
    : app_(std::move(app)), spec_(std::move(spec)), monitors_(std::move(monitors)), url_(std::move(first_page)) {
  // Takes the spec's size as pixels one to one, as on a screen with scale 1. Halves round away
  // from zero: a width of 800.5 becomes 801.
  size_ = PhysicalSize{static_cast<uint32_t>(std::lround(spec_.inner_size.width)),
                       static_cast<uint32_t>(std::lround(spec_.inner_size.height))};
}

// The common gate of the operations. The callers lock again to change their field, so this must
// return with the mutex free.
WindowResult HeadlessWindow::record(std::string operation) {
  std::lock_guard lock(mutex_);
  if (destroyed_) return std::unexpected(std::string("the window is gone"));
  // Cuts off the arguments: "set_size 800x600" is looked up as "set_size". Without a space, find
  // gives npos and the whole text is the name.
  std::string name = operation.substr(0, operation.find(' '));
  // Logged ahead of the failure check, so a failing operation shows up in the log too; one on a
  // destroyed window does not.
  operations_.push_back(std::move(operation));
  auto failing = failing_.find(name);
  if (failing != failing_.end()) return std::unexpected(failing->second);
  return {};
}

WindowResult HeadlessWindow::show() {
  auto result = record("show");
  if (result) {
    std::lock_guard lock(mutex_);
    visible_ = true;
  }
  return result;
}

WindowResult HeadlessWindow::hide() {
  auto result = record("hide");
  if (result) {
    std::lock_guard lock(mutex_);
    visible_ = false;
  }
  return result;
}

WindowResult HeadlessWindow::unminimize() {
  auto result = record("unminimize");
  if (result) {
    std::lock_guard lock(mutex_);
    minimized_ = false;
  }
  return result;
}

WindowResult HeadlessWindow::set_focus() {
  auto result = record("set_focus");
  if (result) {
    std::lock_guard lock(mutex_);
    focused_ = true;
  }
  return result;
}

WindowResult HeadlessWindow::navigate(const url::Url& target) {
  auto result = record("navigate " + target.href());
  // The answer of navigate_to is not passed on: a target that the handler refuses leaves the URL
  // unchanged but still reports success.
  if (result) navigate_to(target);
  return result;
}

WindowResult HeadlessWindow::close() {
  auto result = record("close");
  // Success means only that the request was made; a listener may have kept the window open.
  if (result) close_request();
  return result;
}

WindowResult HeadlessWindow::maximize() {
  auto result = record("maximize");
  if (result) {
    std::lock_guard lock(mutex_);
    maximized_ = true;
  }
  return result;
}

WindowResult HeadlessWindow::toggle_maximize() {
  auto result = record("toggle_maximize");
  if (result) {
    std::lock_guard lock(mutex_);
    maximized_ = !maximized_;
  }
  return result;
}

WindowResult HeadlessWindow::toggle_devtools() { return record("toggle_devtools"); }

WindowResult HeadlessWindow::set_size(PhysicalSize size) {
  auto result = record(fmt::format("set_size {}x{}", size.width, size.height));
  if (result) {
    std::lock_guard lock(mutex_);
    size_ = size;
  }
  return result;
}

WindowResult HeadlessWindow::set_position(PhysicalPosition position) {
  auto result = record(fmt::format("set_position {},{}", position.x, position.y));
  if (result) {
    std::lock_guard lock(mutex_);
    position_ = position;
  }
  return result;
}

WindowResult HeadlessWindow::set_decorated(bool decorated) {
  auto result = record(fmt::format("set_decorated {}", decorated ? 1 : 0));
  if (result) {
    std::lock_guard lock(mutex_);
    decorated_ = decorated;
  }
  return result;
}

WindowResult HeadlessWindow::set_fullscreen(bool fullscreen) {
  auto result = record(fmt::format("set_fullscreen {}", fullscreen ? 1 : 0));
  if (result) {
    std::lock_guard lock(mutex_);
    fullscreen_ = fullscreen;
  }
  return result;
}

std::string HeadlessWindow::title() const { return spec_.title; }

PhysicalSize HeadlessWindow::inner_size() const {
  std::lock_guard lock(mutex_);
  return size_;
}
PhysicalSize HeadlessWindow::min_inner_size() const {
  if (!spec_.min_inner_size) return {};
  return {static_cast<uint32_t>(std::lround(spec_.min_inner_size->width)),
          static_cast<uint32_t>(std::lround(spec_.min_inner_size->height))};
}
// There is no frame around the content, so outer and inner values are the same, here and for the
// position, even when decorated.
PhysicalSize HeadlessWindow::outer_size() const { return inner_size(); }
PhysicalPosition HeadlessWindow::inner_position() const {
  std::lock_guard lock(mutex_);
  return position_;
}
PhysicalPosition HeadlessWindow::outer_position() const { return inner_position(); }

// Defines one getter per flag, each reading its field under the lock.
#define HEADLESS_FLAG(method, field) \
  bool HeadlessWindow::method() const { \
    std::lock_guard lock(mutex_);       \
    return field;                       \
  }
HEADLESS_FLAG(is_visible, visible_)
HEADLESS_FLAG(is_maximized, maximized_)
HEADLESS_FLAG(is_minimized, minimized_)
HEADLESS_FLAG(is_fullscreen, fullscreen_)
HEADLESS_FLAG(is_focused, focused_)
HEADLESS_FLAG(is_decorated, decorated_)
HEADLESS_FLAG(destroyed, destroyed_)
#undef HEADLESS_FLAG

std::optional<url::Url> HeadlessWindow::url() const {
  std::lock_guard lock(mutex_);
  return url_;
}

void HeadlessWindow::send_to_page(const std::string& message) {
  std::lock_guard lock(mutex_);
  // A message for a destroyed window, or one without a page, is dropped silently.
  if (url_ && !destroyed_) page_messages_.push_back(message);
}

std::vector<std::string> HeadlessWindow::injected_scripts() const {
  std::vector<std::string> scripts;
  // The app's scripts come before the window's own; once the app is gone, only the latter are
  // listed.
  if (auto app = app_.lock()) {
    for (auto text : app->page_scripts()) scripts.emplace_back(text);
  }
  scripts.insert(scripts.end(), spec_.init_scripts.begin(), spec_.init_scripts.end());
  return scripts;
}

std::vector<std::string> HeadlessWindow::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

std::vector<std::string> HeadlessWindow::page_messages() const {
  std::lock_guard lock(mutex_);
  return page_messages_;
}

// Changes the flag directly, so nothing is logged and no preset failure applies, unlike
// unminimize.
void HeadlessWindow::set_minimized(bool minimized) {
  std::lock_guard lock(mutex_);
  minimized_ = minimized;
}

void HeadlessWindow::fail_operation(std::string operation, std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  if (error) {
    // The key must be the bare name, such as "set_position", because record looks it up without
    // arguments. A new error replaces the old one.
    failing_[std::move(operation)] = std::move(*error);
  } else {
    failing_.erase(operation);
  }
}

void HeadlessWindow::deliver(WindowEventKind kind) {
  WindowEvent event(kind);
  if (auto app = app_.lock()) deliver_window_event(*app, *this, event);
}

// True only when this call went on to destroy the window. If the app is already gone nobody can
// prevent the close, so it goes through.
bool HeadlessWindow::close_request() {
  if (destroyed()) return false;
  WindowEvent event(WindowEventKind::CloseRequested);
  if (auto app = app_.lock()) deliver_window_event(*app, *this, event);
  if (event.close_prevented()) return false;
  destroy();
  return true;
}

void HeadlessWindow::destroy() {
  {
    std::lock_guard lock(mutex_);
    if (destroyed_) return;
    visible_ = false;
  }
  // Sent while `destroyed_` is still false, so listeners find a hidden window whose operations are
  // still accepted. The flag is set only after they return.
  deliver(WindowEventKind::Destroyed);
  std::lock_guard lock(mutex_);
  destroyed_ = true;
}

bool HeadlessWindow::allows(const url::Url& target) const {
  // Without a handler every target is allowed.
  return !spec_.on_navigation || spec_.on_navigation(target);
}

bool HeadlessWindow::navigate_to(const url::Url& target) {
  bool allowed = allows(target);
  if (allowed) load(target);
  return allowed;
}

void HeadlessWindow::load(const url::Url& page, bool loaded) {
  {
    std::lock_guard lock(mutex_);
    url_ = page;
  }
  // Comes after the URL is stored, so whoever reacts to the change reads the new page from url().
  if (auto app = app_.lock()) page_changed(*app, label());
  // With `loaded` false the page has changed but does not count as finished, so this callback is
  // left out.
  if (loaded && spec_.on_page_loaded) spec_.on_page_loaded(page);
}

}  // namespace platform::headless
