/*
 * Implements the backend as a scripted double whose services share one Impl: tests set switches in
 * it, the services act on them, and the recordings are read back from it. Switches and recordings
 * take impl_->mutex, so they can be used from threads other than the UI thread. The methods that
 * play the user first fetch a window or handler under that mutex, release it, and only then call
 * into the app. Windows are found by label, and the newest one with a label wins. Work that the
 * app queues runs only when the loop is driven.
 */
#include "platform/backend/headless/headless_backend.h"

#include "platform/backend/headless/headless_impl.h"
#include "platform/core/backend_host.h"
#include "platform/core/fatal.h"

namespace platform::headless {

// Reads the member `home`, because the parameter has already been moved from. With /tmp/t as home,
// the default launch names /tmp/t/bin/app as its program and /tmp/t as its second field.
HeadlessBackend::Impl::Impl(std::filesystem::path home_folder) : home(std::move(home_folder)) {
  own_launch = LaunchMessage{{(home / "bin" / "app").string()}, home.string()};
}

// home_ is declared before impl_, so its copy is taken before `home` is moved into Impl.
HeadlessBackend::HeadlessBackend(std::filesystem::path home)
    : home_(home), impl_(std::make_unique<Impl>(std::move(home))) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the public header only
// declares that type.
HeadlessBackend::~HeadlessBackend() = default;

EventLoop& HeadlessBackend::loop() { return impl_->loop; }
Tray& HeadlessBackend::tray() { return impl_->tray; }
Notifier& HeadlessBackend::notifier() { return impl_->notifier; }
Opener& HeadlessBackend::opener() { return impl_->opener; }
Autostart& HeadlessBackend::autostart() { return impl_->autostart; }
InstanceChannel& HeadlessBackend::instance_channel() { return impl_->instance; }
Paths& HeadlessBackend::paths() { return impl_->paths; }

const LaunchMessage& HeadlessBackend::own_launch() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->own_launch;
}

std::expected<std::shared_ptr<Window>, std::string> HeadlessBackend::create_window(
    const AppHandle& app, const WindowSpec& spec, const url::Url& first_page) {
  std::lock_guard lock(impl_->mutex);
  // The switch is checked before anything is built, so a failed creation leaves no entry in the
  // window list.
  if (impl_->window_failure) return std::unexpected(*impl_->window_failure);
  // The window gets a weak app handle, so keeping it in the list does not keep the app alive. It
  // also gets its own copy of the monitors, which later changes to the work areas do not reach.
  auto window = std::make_shared<HeadlessWindow>(app.weak(), spec, first_page, impl_->monitors);
  impl_->windows.push_back(window);
  return window;
}

void HeadlessBackend::run_until_idle() { impl_->loop.run_until_idle(); }
bool HeadlessBackend::run_until(const std::function<bool()>& done) { return impl_->loop.run_until(done); }
std::optional<int> HeadlessBackend::exit_code() const { return impl_->loop.exit_code(); }

// Each generated setter replaces the stored error under the mutex. Passing nullopt clears it,
// which makes the service work again.
#define HEADLESS_SWITCH(method, field)                   \
  void HeadlessBackend::method(std::optional<std::string> error) { \
    std::lock_guard lock(impl_->mutex);                  \
    impl_->field = std::move(error);                     \
  }
HEADLESS_SWITCH(fail_window_creation, window_failure)
HEADLESS_SWITCH(fail_tray, tray_failure)
HEADLESS_SWITCH(fail_menu_items, item_failure)
HEADLESS_SWITCH(fail_menu_texts, text_failure)
HEADLESS_SWITCH(fail_notifications, notify_failure)
HEADLESS_SWITCH(fail_opener, opener_failure)
HEADLESS_SWITCH(fail_autostart, autostart_failure)
#undef HEADLESS_SWITCH

void HeadlessBackend::set_tray_shown(bool shown) {
  std::lock_guard lock(impl_->mutex);
  impl_->tray_shown = shown;
}

void HeadlessBackend::set_paths_unknown(bool unknown) {
  std::lock_guard lock(impl_->mutex);
  impl_->paths_unknown = unknown;
}

void HeadlessBackend::set_monitor_work_areas(std::vector<MonitorArea> areas) {
  std::lock_guard lock(impl_->mutex);
  impl_->monitors = std::move(areas);
}

void HeadlessBackend::set_own_launch(LaunchMessage launch) {
  std::lock_guard lock(impl_->mutex);
  impl_->own_launch = std::move(launch);
}

void HeadlessBackend::set_other_instance(OtherInstance other) {
  std::lock_guard lock(impl_->mutex);
  impl_->other = other;
}

// Searches from the back: after creating "main", "settings" and "main" again, asking for "main"
// gives the third window. A destroyed window is still returned if no newer one took its label, and
// an unknown label gives null.
std::shared_ptr<HeadlessWindow> HeadlessBackend::window(std::string_view label) const {
  std::lock_guard lock(impl_->mutex);
  // The latest window of that label (an earlier one may have been destroyed).
  for (auto it = impl_->windows.rbegin(); it != impl_->windows.rend(); ++it) {
    if ((*it)->label() == label) return *it;
  }
  return nullptr;
}

// A label used twice appears twice, since recreated windows are added and not merged.
std::vector<std::string> HeadlessBackend::window_labels() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> labels;
  for (const auto& w : impl_->windows) labels.push_back(w->label());
  return labels;
}

std::vector<Notification> HeadlessBackend::notifications() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->notifications;
}

std::vector<std::string> HeadlessBackend::opened() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->opened;
}

std::pair<std::string, std::string> HeadlessBackend::notification_sender() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->notification_sender;
}

std::map<std::string, AutostartEntry> HeadlessBackend::autostart_entries() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->autostart_entries;
}

// Builds the records from a copy of the icon list, so the mutex is not held while menu items are
// asked for their state. The text comes from the native item and not from the spec, which is how
// later text changes show up.
std::vector<TrayRecord> HeadlessBackend::trays() const {
  std::vector<TrayIcon> icons;
  {
    std::lock_guard lock(impl_->mutex);
    icons = impl_->trays;
  }
  std::vector<TrayRecord> records;
  for (const auto& icon : icons) {
    TrayRecord record{icon.spec.id, icon.spec.icon.width, icon.spec.icon.height, icon.spec.tooltip, {}};
    for (const auto& entry : icon.spec.menu) {
      if (const auto* item = std::get_if<MenuItem>(&entry)) {
        // The cast is unchecked: each item's native part must be a HeadlessMenuItem.
        auto& native = static_cast<HeadlessMenuItem&>(item->native());
        // An enabled item with id "quit" and text "Quit" becomes "quit|Quit|enabled".
        record.menu.push_back(item->id() + "|" + native.text() + "|" +
                              (item->enabled() ? "enabled" : "disabled"));
      } else {
        record.menu.emplace_back("---");
      }
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<LaunchMessage> HeadlessBackend::handed_over() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->handed_over;
}

std::optional<std::string> HeadlessBackend::instance_key() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->instance_key;
}

bool HeadlessBackend::instance_released() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->instance_released;
}

// CloseRequested goes through the close path, which the app can prevent, while Destroyed goes
// straight to destroy() without asking. An unknown label is ignored.
void HeadlessBackend::fire_window_event(std::string_view label, WindowEventKind kind) {
  auto target = window(label);
  if (!target) return;
  if (kind == WindowEventKind::CloseRequested) {
    target->close_request();
    return;
  }
  if (kind == WindowEventKind::Destroyed) {
    target->destroy();
    return;
  }
  target->deliver(kind);
}

bool HeadlessBackend::request_close(std::string_view label) {
  auto target = window(label);
  return target && target->close_request();
}

// The item id is handed to the handler without being looked up in the menu, and its enabled state
// is not checked. The result therefore tells only whether the tray icon exists, even if it has no
// handler.
bool HeadlessBackend::click_menu_item(std::string_view tray_id, std::string_view item_id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(impl_->mutex);
    auto icon = std::find_if(impl_->trays.begin(), impl_->trays.end(),
                             [&](const TrayIcon& t) { return t.spec.id == tray_id; });
    if (icon == impl_->trays.end()) return false;
    // Copied out so that the handler runs without the mutex and can itself use backend methods
    // that lock it.
    handler = icon->on_menu_event;
  }
  if (handler) call_guarded_on_ui([&] { handler(std::string(item_id)); });
  return true;
}

// An unknown label also gives nullopt, so false always means that the navigation was refused.
std::optional<bool> HeadlessBackend::attempt_navigation(std::string_view label,
                                                        std::string_view target) {
  auto w = window(label);
  auto parsed = url::Url::parse(target);
  if (!w || !parsed) return std::nullopt;
  return w->navigate_to(*parsed);
}

std::optional<bool> HeadlessBackend::attempt_frame_navigation(std::string_view label,
                                                              std::string_view target) {
  auto w = window(label);
  auto parsed = url::Url::parse(target);
  if (!w || !parsed) return std::nullopt;
  // Only asks for the decision; unlike navigate_to, it loads nothing.
  return w->allows(*parsed);
}

std::optional<bool> HeadlessBackend::fail_load(std::string_view label, std::string_view target) {
  auto w = window(label);
  auto parsed = url::Url::parse(target);
  if (!w || !parsed) return std::nullopt;
  bool allowed = w->allows(*parsed);
  // A refused target leaves the window's current page in place.
  if (allowed) w->load(*parsed, /*loaded=*/false);
  return allowed;
}

std::optional<bool> HeadlessBackend::fail_unreachable(std::string_view label, std::string_view target) {
  auto w = window(label);
  auto parsed = url::Url::parse(target);
  if (!w || !parsed) return std::nullopt;
  return w->spec_.on_unreachable && w->spec_.on_unreachable(*parsed);
}

// Plays a page call through the same invoke() entry with a responder that stores the answer. Gives
// nullopt if the window is unknown or the app is already gone.
std::optional<InvokeAnswer> HeadlessBackend::page_invoke(std::string_view label,
                                                         std::string command,
                                                         InvokePayload payload,
                                                         std::optional<std::string> page_url) {
  auto w = window(label);
  if (!w) return std::nullopt;
  auto app = w->app_.lock();
  if (!app) return std::nullopt;
  CallingPage page;
  if (page_url) {
    // A `page_url` that does not parse leaves the calling page default-constructed and does not
    // fall back to the window's current URL.
    if (auto parsed = url::Url::parse(*page_url)) page = calling_page(*parsed);
  } else if (auto current = w->url()) {
    page = calling_page(*current);
  }
  // Shared with the responder, so an answer that arrives after this method has returned still has
  // somewhere to be written.
  auto answer = std::make_shared<std::optional<InvokeAnswer>>();
  auto responder = std::make_shared<InvokeResponder>([answer](InvokeAnswer a) { *answer = std::move(a); });
  invoke(InvokeCall{std::move(command), std::move(payload), w->label(), w->label(), std::move(page),
                    *app, responder, {}});
  // Queued work has to run before the answer is read, or a command that answers from the loop
  // would seem to give none. This does not wait for workers that have posted nothing yet.
  run_until_idle();
  return *answer;
}

// Without a registered handler the launch is dropped, not kept for one set later.
void HeadlessBackend::later_launch(LaunchMessage launch) {
  std::function<void(LaunchMessage)> handler;
  {
    std::lock_guard lock(impl_->mutex);
    handler = impl_->on_later_launch;
  }
  if (handler) call_guarded_on_ui([&] { handler(std::move(launch)); });
}

}  // namespace platform::headless
