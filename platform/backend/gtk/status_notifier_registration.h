// One StatusNotifier item's registration with the desktop's watcher, made only for an object that
// answers. Hosts read an item once, when the watcher announces it, and drop one whose object is
// not there yet; so the item's object and its menu's are asked first (on this process's
// connection, where the indicator library exports them, with back-off until both answer), and
// only then is the item registered, with each watcher that comes. A registration made before the object answered (the
// library's own) does not count: `made()` says whether the present watcher took one made after.
// Runs on the thread that made it, through that thread's default main context.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "platform/backend/gtk/status_notifier_watcher.h"

namespace platform::gtk {

class StatusNotifierRegistration {
 public:
  // Starts at once when a watcher is there; `on_change` is called when `made()` changes.
  StatusNotifierRegistration(GDBusConnection* bus, StatusNotifierWatcher& watcher, std::string path,
                             std::function<void()> on_change);
  ~StatusNotifierRegistration();
  StatusNotifierRegistration(const StatusNotifierRegistration&) = delete;
  StatusNotifierRegistration& operator=(const StatusNotifierRegistration&) = delete;

  bool made() const { return made_; }
  // Follows the watcher: a new one gets the item anew, a host that registers gets it if it is not
  // registered yet.
  void follow(StatusNotifierWatcher::Change change);

 private:
  void start();
  void ask_object();
  void ask(const std::string& path, const char* interface, const char* property, GAsyncReadyCallback on_answer);
  static GVariant* answer(GObject* bus, GAsyncResult* result, gpointer data, StatusNotifierRegistration*& self);
  static void on_item_answer(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_menu_answer(GObject* bus, GAsyncResult* result, gpointer self);
  static gboolean on_ask_again(gpointer self);
  void ask_later();
  void answered();
  void register_item();
  void stop();

  GDBusConnection* bus_;
  StatusNotifierWatcher& watcher_;
  std::string path_;
  std::function<void()> on_change_;
  GCancellable* cancellable_ = g_cancellable_new();
  std::shared_ptr<int> alive_ = std::make_shared<int>();  // watched by answers still on their way
  bool answers_ = false;      // the objects have answered; they stay exported for the item's life
  bool busy_ = false;         // a question or a registration is on its way, or a question is due
  bool made_ = false;
  unsigned watcher_generation_ = 0;  // counts watchers, so that an old one's answer is not taken
  guint ask_again_ = 0;
  guint ask_delay_ms_;
};

}  // namespace platform::gtk
