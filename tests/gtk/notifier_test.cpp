// libnotify against a small notification server that this test runs on a private session bus
// (GTestDBus): a shown notification arrives with its title and body, in the sender's name, with
// its desktop entry as the "desktop-entry" hint and the entry's name as the icon; with no server
// on the bus showing fails with the bus's error.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <mutex>
#include <ostream>
#include <string>

#include "platform/backend/gtk/libnotify_notifier.h"
#include "tests/gtk/bus_service.h"

namespace {

struct Received {
  std::string app_name, icon, title, body, desktop_entry;
  friend bool operator==(const Received&, const Received&) = default;
  friend void PrintTo(const Received& r, std::ostream* out) {
    *out << '{' << r.app_name << ", " << r.icon << ", " << r.title << ", " << r.body << ", " << r.desktop_entry << '}';
  }
};

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// Owns org.freedesktop.Notifications on its own connection and thread; records what arrives.
class NotificationServer {
 public:
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationServer*>(data);
    std::string name(method);
    if (name == "Notify") {
      const char *app, *icon, *summary, *body;
      guint32 replaces;
      g_variant_get_child(parameters, 0, "&s", &app);
      g_variant_get_child(parameters, 1, "u", &replaces);
      g_variant_get_child(parameters, 2, "&s", &icon);
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      GVariant* hints = g_variant_get_child_value(parameters, 6);
      const char* entry = "";
      g_variant_lookup(hints, "desktop-entry", "&s", &entry);
      {
        std::lock_guard lock(self->mutex_);
        self->received_.push_back({app, icon, summary, body, entry});
      }
      g_variant_unref(hints);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else if (name == "GetCapabilities") {
      const char* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "trellis", "1", "1.2"));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  static constexpr GDBusInterfaceVTable kVtable{on_call, nullptr, nullptr, {}};

  std::mutex mutex_;
  std::vector<Received> received_;
  gtk_test::BusService service_{"org.freedesktop.Notifications", "/org/freedesktop/Notifications", kIntrospection,
                                &kVtable, this};
};

TEST(Notifier, ShownThroughTheServerAndFailingWithoutOne) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  platform::gtk::LibnotifyNotifier notifier;
  notifier.set_sender("Halvoran", "com.halvoran.desktop");
  {
    NotificationServer server;
    auto shown = notifier.show("Авария · Station 7", "Critical — pressure");
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(server.received(), (std::vector<Received>{
                                     {"Halvoran", "com.halvoran.desktop", "Авария · Station 7",
                                      "Critical — pressure", "com.halvoran.desktop"}}));
  }
  auto failed = notifier.show("T", "B");
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
      << failed.error();
  // libnotify keeps its bus connection for the process's life, so the bus is only stopped (its
  // tear-down would wait for that connection to go).
  g_test_dbus_stop(bus);
}

}  // namespace
