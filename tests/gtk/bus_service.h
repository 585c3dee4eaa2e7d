// A desktop service for tests: on a connection, thread and main loop of its own, it exports one
// object on the session bus and owns a well-known name from construction until destruction
// (closing its connection then gives the name up, as a service that ends does).
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace gtk_test {

class BusService {
 public:
  // Exports the first interface of `introspection` at `path` with `vtable`, whose callbacks get
  // `data` and run on the service's thread; returns once `name` is owned.
  BusService(const char* name, const char* path, const char* introspection, const GDBusInterfaceVTable* vtable,
             gpointer data) {
    std::unique_lock lock(mutex_);
    thread_ = std::thread([=, this] { serve(name, path, introspection, vtable, data); });
    owned_changed_.wait(lock, [&] { return owned_; });
  }
  ~BusService() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  // A call from the service's connection, waited for; the reply, or null on an error. Any thread
  // but the service's own.
  GVariant* call(const std::string& bus_name, const std::string& path, const char* interface, const char* method,
                 GVariant* args, const char* reply_type) {
    return g_dbus_connection_call_sync(connection_, bus_name.c_str(), path.c_str(), interface, method, args,
                                       reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       10000, nullptr, nullptr);
  }

 private:
  void serve(const char* name, const char* path, const char* introspection, const GDBusInterfaceVTable* vtable,
             gpointer data) {
    g_main_context_push_thread_default(context_);
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, nullptr);
    g_dbus_connection_register_object(connection_, path, info->interfaces[0], vtable, data, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    const guint32 do_not_queue = 4;
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           g_variant_new("(su)", name, do_not_queue), "(u)");
    if (reply) g_variant_unref(reply);
    {
      std::lock_guard lock(mutex_);
      owned_ = true;
    }
    owned_changed_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_context_pop_thread_default(context_);
  }

  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GDBusConnection* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable owned_changed_;
  bool owned_ = false;
  std::thread thread_;
};

}  // namespace gtk_test
