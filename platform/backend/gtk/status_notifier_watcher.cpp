/*
 * Mirrors the desktop's StatusNotifier watcher: who owns its bus name and which items it lists.
 * The constructor looks the owner up synchronously, then a signal subscription and a name watch
 * keep the state current. `items_` is filled from two sides, by read_items() and by signals, so
 * both check for duplicates before adding. Calls go to the owner's unique name, which ties each to
 * one watcher process. Callbacks get a raw pointer to the watcher, so a cancelled call must not
 * touch it.
 */
#include "platform/backend/gtk/status_notifier_watcher.h"

#include <algorithm>
#include <memory>

namespace platform::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// A registration on its way: the watcher that sent it and who waits for its answer.
struct Registration {
  StatusNotifierWatcher* watcher;
  std::function<void(bool)> done;
};

}  // namespace

// Accepts an entry with or without a path. ":1.5@/Item" splits at the slash into ":1.5@" and
// "/Item", and loses the '@' to leave ":1.5"; a bare ":1.5" matches whatever path is asked for. An
// empty unique name matches nothing.
bool names_item(std::string_view listed, std::string_view unique_name, std::string_view path) {
  // Bus names hold neither '/' nor '@', so the first '/' starts the path.
  const size_t slash = listed.find('/');
  std::string_view name = listed.substr(0, slash);
  if (slash != std::string_view::npos && name.ends_with('@')) name.remove_suffix(1);
  const bool path_matches = slash == std::string_view::npos || listed.substr(slash) == path;
  return !unique_name.empty() && name == unique_name && path_matches;
}

StatusNotifierWatcher::StatusNotifierWatcher(GDBusConnection* bus, std::function<void(Change)> on_change)
    : bus_(bus), on_change_(std::move(on_change)) {
  // Known at once, so that an item made now knows whether a watcher is there.
  GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner",
                                                g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  // A failed call, which includes a name without an owner, leaves the watcher absent until
  // on_appeared. The call blocks for at most 1000 ms.
  if (reply) {
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    // `owner` points into the reply, so it is copied before the reply is released.
    owner_ = owner;
    g_variant_unref(reply);
    read_items();
  }
  // The null member subscribes to all signals of the interface; on_signal sorts them by name.
  signals_ = g_dbus_connection_signal_subscribe(bus_, kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr,
                                                G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  name_watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                                               on_vanished, this, nullptr);
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
  // Ends the calls on their way; the two lines below do the same for the name watch and the
  // signals, which also hold a raw `this`.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  g_bus_unwatch_name(name_watch_);
  g_dbus_connection_signal_unsubscribe(bus_, signals_);
}

bool StatusNotifierWatcher::lists(std::string_view path) const {
  const char* unique_name = g_dbus_connection_get_unique_name(bus_);
  // A connection without a unique name gives an empty view, for which names_item() is false.
  const std::string_view self = unique_name ? unique_name : "";
  return std::ranges::any_of(items_, [&](std::string_view item) { return names_item(item, self, path); });
}

void StatusNotifierWatcher::register_item(const std::string& path, std::function<void(bool taken)> done) {
  // `done` is dropped without a call here, so callers that wait for it must check present() first.
  if (!present()) return;
  g_dbus_connection_call(bus_, owner_.c_str(), kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
                         on_registered, new Registration{this, std::move(done)});
}

void StatusNotifierWatcher::on_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
  auto* self = static_cast<StatusNotifierWatcher*>(data);
  // The name watch also reports an owner the constructor already found; that one is no change and
  // is not announced.
  if (self->owner_ == owner) return;
  self->owner_ = owner;
  // The old entries belong to the former watcher. They are cleared before the new list is asked
  // for, because on_items_read only adds.
  self->items_.clear();
  self->read_items();
  self->on_change_(Change::Appeared);
}

void StatusNotifierWatcher::on_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<StatusNotifierWatcher*>(data);
  // Read before the owner is cleared: the name watch also calls this when there was no owner to
  // begin with, and then nothing is announced.
  const bool was_present = self->present();
  self->owner_.clear();
  self->items_.clear();
  if (was_present) self->on_change_(Change::Vanished);
}

void StatusNotifierWatcher::on_signal(GDBusConnection*, const char* sender, const char*, const char*,
                                      const char* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<StatusNotifierWatcher*>(data);
  // `sender` is a unique name, so a signal from any process but the known owner is ignored.
  if (!self->present() || self->owner_ != sender) return;
  const std::string_view name(signal);
  if (name == "StatusNotifierHostRegistered") {
    self->on_change_(Change::HostRegistered);
    return;
  }
  // Checked before unpacking, as g_variant_get needs a matching type. The host signal is handled
  // above because its arguments are not used.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
  const char* item = nullptr;
  g_variant_get(parameters, "(&s)", &item);
  if (name == "StatusNotifierItemRegistered") {
    // The entry may already be there from read_items(); the change is announced either way.
    if (std::ranges::find(self->items_, item) == self->items_.end()) self->items_.emplace_back(item);
  } else if (name == "StatusNotifierItemUnregistered") {
    std::erase(self->items_, item);
  } else {
    return;
  }
  self->on_change_(Change::ItemsChanged);
}

void StatusNotifierWatcher::read_items() {
  g_dbus_connection_call(bus_, owner_.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, "RegisteredStatusNotifierItems"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, on_items_read, this);
}

void StatusNotifierWatcher::on_items_read(GObject* bus, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  // `data` is not touched on this path, since after a cancel the watcher may be gone.
  if (!reply) {
    g_error_free(error);  // cancelled, or a watcher without the list: items are learnt as they come
    return;
  }
  auto* self = static_cast<StatusNotifierWatcher*>(data);
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const char* item = nullptr;
    while (g_variant_iter_next(&iter, "&s", &item)) {
      // Signals may have added entries while the call was on its way, so the list is merged into
      // `items_` and does not replace it.
      if (std::ranges::find(self->items_, item) == self->items_.end()) self->items_.emplace_back(item);
    }
  }
  g_variant_unref(value);
  g_variant_unref(reply);
  self->on_change_(Change::ItemsChanged);
}

void StatusNotifierWatcher::on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
  // Owned from the first line, so each return below frees it.
  std::unique_ptr<Registration> registration(static_cast<Registration*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  // An error reply counts as not taken, and `done` still hears of it.
  const bool taken = reply != nullptr;
  if (reply) g_variant_unref(reply);
  const bool stop = error && cancelled(error);
  g_clear_error(&error);
  StatusNotifierWatcher* self = registration->watcher;
  // `stop` is tested first: after a cancel `self` may point to a destroyed watcher. In both cases
  // `done` is not called.
  if (stop || !self->present()) return;
  // Asks for the list again whether or not the item was taken; the answer arrives after `done` has
  // run.
  self->read_items();
  registration->done(taken);
}

}  // namespace platform::gtk
