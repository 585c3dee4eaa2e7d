#include "platform/backend/gtk/status_notifier_registration.h"

#include <algorithm>

namespace platform::gtk {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// How long to wait before asking an object that did not answer again; doubled after each try.
constexpr guint kFirstAskDelayMs = 100;
constexpr guint kLongestAskDelayMs = 2000;

}  // namespace

StatusNotifierRegistration::StatusNotifierRegistration(GDBusConnection* bus, StatusNotifierWatcher& watcher,
                                                       std::string path, std::function<void()> on_change)
    : bus_(bus),
      watcher_(watcher),
      path_(std::move(path)),
      on_change_(std::move(on_change)),
      ask_delay_ms_(kFirstAskDelayMs) {
  start();
}

StatusNotifierRegistration::~StatusNotifierRegistration() {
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
      const bool was_made = made_;
      made_ = false;
      if (was_made) on_change_();
      start();
      break;
    }
    case StatusNotifierWatcher::Change::HostRegistered:
      start();
      break;
    case StatusNotifierWatcher::Change::ItemsChanged:
      break;
  }
}

void StatusNotifierRegistration::start() {
  if (busy_ || made_ || !watcher_.present()) return;
  busy_ = true;
  if (answers_) {
    register_item();
  } else {
    ask_object();
  }
}

void StatusNotifierRegistration::stop() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  cancellable_ = g_cancellable_new();
  if (ask_again_) g_source_remove(ask_again_);
  ask_again_ = 0;
  ask_delay_ms_ = kFirstAskDelayMs;
  busy_ = false;
  ++watcher_generation_;
}

// Asks the object as a host does, for the item's id, through the bus.
void StatusNotifierRegistration::ask_object() {
  const char* self = g_dbus_connection_get_unique_name(bus_);
  if (!self) {
    busy_ = false;
    return;
  }
  g_dbus_connection_call(bus_, self, path_.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kItemInterface, "Id"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                         -1, cancellable_, on_object_answer, this);
}

void StatusNotifierRegistration::on_object_answer(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);  // the registration is gone, or asks for another watcher now
    return;
  }
  g_clear_error(&error);
  auto* self = static_cast<StatusNotifierRegistration*>(data);
  if (reply) {
    g_variant_unref(reply);
    self->answers_ = true;
    self->register_item();
    return;
  }
  self->ask_again_ = g_timeout_add(self->ask_delay_ms_, on_ask_again, self);
  self->ask_delay_ms_ = std::min(self->ask_delay_ms_ * 2, kLongestAskDelayMs);
}

gboolean StatusNotifierRegistration::on_ask_again(gpointer data) {
  auto* self = static_cast<StatusNotifierRegistration*>(data);
  self->ask_again_ = 0;
  self->ask_object();
  return G_SOURCE_REMOVE;
}

void StatusNotifierRegistration::register_item() {
  if (!watcher_.present()) {
    busy_ = false;
    return;
  }
  watcher_.register_item(path_, [this, alive = std::weak_ptr(alive_), generation = watcher_generation_](bool taken) {
    if (alive.expired() || generation != watcher_generation_) return;
    busy_ = false;
    if (taken && !made_) {
      made_ = true;
      on_change_();
    }
  });
}

}  // namespace platform::gtk
