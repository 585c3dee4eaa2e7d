/*
 * Passes backend window events to the facilities and then the app's listeners, and afterwards
 * turns a close request into a page event or takes a destroyed window off the list.
 */
#include "platform/core/backend_host.h"

#include <algorithm>

#include "platform/core/app_inner.h"

namespace platform {

void deliver_window_event(const AppHandle& app, Window& window, WindowEvent& event) {
  call_guarded_on_ui([&] {
    AppHandle handle = app;
    AppInner& inner = app.inner();
    for (auto& facility : inner.facilities) facility->on_window_event(handle, window, event);
    for (auto& listener : inner.window_listeners) listener(handle, window, event);
    if (event.kind() == WindowEventKind::CloseRequested) {
      // With no page listening, the decision that the facilities and listeners left in the event
      // stands.
      if (inner.events.snapshot(kCloseRequestedEvent, window.label()).pages.empty()) return;
      event.prevent_close();
      inner.deliver(handle, kCloseRequestedEvent, nullptr, window.label());
      return;
    }
    if (event.kind() != WindowEventKind::Destroyed) return;
    inner.events.forget_page(window.label());
    bool none_left = false;
    std::shared_ptr<Window> removed;  // released outside the lock
    {
      std::lock_guard lock(inner.windows_mutex);
      auto found = std::find_if(inner.windows.begin(), inner.windows.end(),
                                [&](const auto& w) { return w.get() == &window; });
      // A window that is not on the list, for instance after release has emptied it, must not end
      // the loop just because the list is empty.
      if (found == inner.windows.end()) return;
      removed = *found;
      inner.windows.erase(found);
      none_left = inner.windows.empty();
    }
    if (none_left) app.exit_app(0);
  });
}

void page_changed(const AppHandle& app, std::string_view window_label) {
  app.inner().events.forget_page(window_label);
}

}  // namespace platform
