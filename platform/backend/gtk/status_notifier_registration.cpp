/*
 * Takes one item from first question to accepted registration as a chain of asynchronous steps.
 * start() opens the chain, the item and then its menu are asked, and answered() leads to
 * register_item(); a failed question goes back to the beginning through a timer. `busy_` allows
 * one chain at a time, and stop() breaks the chain when the watcher changes. The owner has to pass
 * the watcher's changes to follow(), since nothing here listens for them.
 */
#include "platform/backend/gtk/status_notifier_registration.h"

#include <algorithm>

namespace platform::gtk {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// How long to wait before asking an object that did not answer again; doubled after each try.
constexpr guint kFirstAskDelayMs = 100;
// The waits run 100, 200, 400, 800, 1600 and then 2000 ms, where they stay.
constexpr guint kLongestAskDelayMs = 2000;

}  // namespace

StatusNotifierRegistration::StatusNotifierRegistration(GDBusConnection* bus, StatusNotifierWatcher& watcher,
                                                       std::string path, std::function<void()> on_change)
    : bus_(bus),
      watcher_(watcher),
      path_(std::move(path)),
      on_change_(std::move(on_change)),
      ask_delay_ms_(kFirstAskDelayMs) {
  // With `answers_` still false this at most sends a question, so `on_change` does not run inside
  // the constructor.
  start();
}

StatusNotifierRegistration::~StatusNotifierRegistration() {
  // Cancelling keeps question callbacks from using this object. A registration runs under the
  // watcher's own cancellable, so its callback checks `alive_` instead.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (ask_again_) g_source_remove(ask_again_);
}

void StatusNotifierRegistration::follow(StatusNotifierWatcher::Change change) {
  switch (change) {
    case StatusNotifierWatcher::Change::Appeared:
    case StatusNotifierWatcher::Change::Vanished: {
      // Whatever was on its way belongs to the watcher before.
      stop();
      // `made_` is cleared before the callback, so a caller that reads made() there sees the new
      // state.
      const bool was_made = made_;
      made_ = false;
      if (was_made) on_change_();
      start();
      break;
    }
    case StatusNotifierWatcher::Change::HostRegistered:
      // Does nothing while a chain runs or the item is registered; after a refused registration
      // this is what tries again.
      start();
      break;
    case StatusNotifierWatcher::Change::ItemsChanged:
      break;
  }
}

void StatusNotifierRegistration::start() {
  if (busy_ || made_ || !watcher_.present()) return;
  busy_ = true;
  // Objects that answered once are not asked again, so a later watcher gets the item straight
  // away.
  if (answers_) {
    register_item();
  } else {
    ask_object();
  }
}

void StatusNotifierRegistration::stop() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  // A cancelled GCancellable stays cancelled, so the next questions need a new one.
  cancellable_ = g_cancellable_new();
  if (ask_again_) g_source_remove(ask_again_);
  ask_again_ = 0;
  ask_delay_ms_ = kFirstAskDelayMs;
  busy_ = false;
  // The cancellable does not reach a registration already sent; the changed number makes its
  // callback return early.
  ++watcher_generation_;
}

// Asks as a host does, through the bus: the item for its menu, then the menu (the library
// exports the two apart).
void StatusNotifierRegistration::ask_object() { ask(path_, kItemInterface, "Menu", on_item_answer); }

void StatusNotifierRegistration::ask(const std::string& path, const char* interface, const char* property,
                                     GAsyncReadyCallback on_answer) {
  const char* self = g_dbus_connection_get_unique_name(bus_);
  if (!self) {
    // Without a unique name no question goes out and no callback will come, so the chain ends here
    // and a later start() can open a new one.
    busy_ = false;
    return;
  }
  g_dbus_connection_call(bus_, self, path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                         -1, cancellable_, on_answer, this);
}

// The answer's value, or null when the call failed; `self` is set unless it was cancelled.
GVariant* StatusNotifierRegistration::answer(GObject* bus, GAsyncResult* result, gpointer data,
                                             StatusNotifierRegistration*& self) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);  // the registration is gone, or asks for another watcher now
    self = nullptr;
    return nullptr;
  }
  g_clear_error(&error);
  self = static_cast<StatusNotifierRegistration*>(data);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

void StatusNotifierRegistration::on_item_answer(GObject* bus, GAsyncResult* result, gpointer data) {
  StatusNotifierRegistration* self = nullptr;
  GVariant* menu = answer(bus, result, data, self);
  if (!self) return;
  // No answer means asking again, while an answer that is "/" or no object path counts as an item
  // without a menu.
  if (!menu) {
    self->ask_later();
  } else if (const char* path = g_variant_is_of_type(menu, G_VARIANT_TYPE_OBJECT_PATH)
                                   ? g_variant_get_string(menu, nullptr)
                                   : "/";
             g_strcmp0(path, "/") != 0) {
    self->ask(path, "com.canonical.dbusmenu", "Version", on_menu_answer);
  } else {
    self->answered();  // an item without a menu
  }
  // `path` points into `menu`, so this comes after its last use.
  if (menu) g_variant_unref(menu);
}

void StatusNotifierRegistration::on_menu_answer(GObject* bus, GAsyncResult* result, gpointer data) {
  StatusNotifierRegistration* self = nullptr;
  GVariant* version = answer(bus, result, data, self);
  if (!self) return;
  if (version) {
    g_variant_unref(version);
    self->answered();
  } else {
    self->ask_later();
  }
}

void StatusNotifierRegistration::answered() {
  answers_ = true;
  register_item();
}

void StatusNotifierRegistration::ask_later() {
  // `busy_` stays set during the wait, so start() cannot open a second chain beside the timer.
  ask_again_ = g_timeout_add(ask_delay_ms_, on_ask_again, this);
  ask_delay_ms_ = std::min(ask_delay_ms_ * 2, kLongestAskDelayMs);
}

gboolean StatusNotifierRegistration::on_ask_again(gpointer data) {
  auto* self = static_cast<StatusNotifierRegistration*>(data);
  self->ask_again_ = 0;
  // Starts over with the item, even when it was the menu that failed to answer.
  self->ask_object();
  return G_SOURCE_REMOVE;
}

void StatusNotifierRegistration::register_item() {
  // The watcher drops the callback unheard when it is not present, which would leave `busy_` set.
  if (!watcher_.present()) {
    busy_ = false;
    return;
  }
  watcher_.register_item(path_, [this, alive = std::weak_ptr(alive_), generation = watcher_generation_](bool taken) {
    // `alive` is tested first, because the generation is a member of an object that may be gone.
    if (alive.expired() || generation != watcher_generation_) return;
    busy_ = false;
    if (taken && !made_) {
      made_ = true;
      on_change_();
    }
  });
}

}  // namespace platform::gtk
