/*
 * Reads and changes the state that copies of an item share; a text change goes through the UI
 * thread and reaches the native item before the shared text.
 */
#include "platform/core/menu.h"

#include "platform/core/menu_shared.h"

namespace platform {

MenuItem::MenuItem(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

const std::string& MenuItem::id() const { return shared_->id; }

std::string MenuItem::text() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->text;
}

bool MenuItem::enabled() const { return shared_->enabled; }

NativeMenuItem& MenuItem::native() const { return *shared_->native; }

std::expected<void, std::string> MenuItem::set_text(std::string text) const {
  auto app = shared_->app.lock();
  if (!app) return std::unexpected(std::string("the app has ended"));
  // Stays the answer if the UI thread call returns without running apply.
  std::expected<void, std::string> result = std::unexpected(std::string("the event loop has ended"));
  auto apply = [&] {
    result = shared_->native->set_text(text);
    // A refused change leaves the shared text as it was; the mutex is not held during the native
    // call.
    if (result) {
      std::lock_guard lock(shared_->mutex);
      shared_->text = text;
    }
  };
  app->run_on_ui_thread_sync(apply);
  return result;
}

}  // namespace platform
