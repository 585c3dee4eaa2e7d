// The desktop's StatusNotifier watcher (org.kde.StatusNotifierWatcher) as the items of this
// process see it on their bus connection: whether one is there, which items it lists (its
// RegisteredStatusNotifierItems, kept current from StatusNotifierItemRegistered and
// StatusNotifierItemUnregistered), and when a new one comes or a host registers with it. It also
// registers an item itself, by the item's object path on that connection. Everything runs on
// the thread that made it, through that thread's default main context. `names_item` reads one
// entry of a watcher's list; it needs no bus.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gio/gio.h>

namespace platform::gtk {

// Whether `listed`, an entry of a watcher's RegisteredStatusNotifierItems, names the item that the
// connection `unique_name` registered at `path`. Watchers list an item as the bus name followed by
// the object path, directly or after '@', or as the bus name alone.
bool names_item(std::string_view listed, std::string_view unique_name, std::string_view path);

class StatusNotifierWatcher {
 public:
  enum class Change {
    Appeared,        // a watcher (a new owner of the name) is there
    Vanished,        // no watcher any more
    HostRegistered,  // a host has registered with the watcher
    ItemsChanged     // the watcher's list of items changed
  };

  // Looks the watcher up at once; `on_change` is called for each later change.
  StatusNotifierWatcher(GDBusConnection* bus, std::function<void(Change)> on_change);
  ~StatusNotifierWatcher();
  StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
  StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

  bool present() const { return !owner_.empty(); }
  // Whether the watcher lists the item at `path` on this process's connection.
  bool lists(std::string_view path) const;
  // Asks the watcher to register the item at `path` on this process's connection; the list is
  // read again once it has answered, and `done` learns whether it took the item. Nothing is
  // called when no watcher is there or the watcher goes first.
  void register_item(const std::string& path, std::function<void(bool taken)> done);

 private:
  static void on_appeared(GDBusConnection*, const char*, const char* owner, gpointer self);
  static void on_vanished(GDBusConnection*, const char*, gpointer self);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer self);
  static void on_items_read(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);
  void read_items();

  GDBusConnection* bus_;
  std::function<void(Change)> on_change_;
  GCancellable* cancellable_ = g_cancellable_new();
  guint name_watch_ = 0;
  guint signals_ = 0;
  std::string owner_;  // the watcher's unique name; empty while there is none
  std::vector<std::string> items_;
};

}  // namespace platform::gtk
