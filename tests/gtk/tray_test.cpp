// The GTK tray under Xvfb on a private session bus: menu items with texts set from a worker,
// separators, activations reaching the handler with the item id; the icon's image is written as a
// PNG file in the application's runtime folder, where the files of processes that are gone are
// removed, and its own goes with the tray; the icon follows a host that comes and goes, a host's
// click carries its time to the handler, and the item registers with a host that was there first,
// only once its object answers, although the indicator library's own bus connection comes late
// (this test runs with late_session_bus preloaded). The test host, as real ones, draws an item
// only if its object answers when announced.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gio/gio.h>

#include "platform/backend/gtk/gtk_tray.h"
#include "platform/backend/gtk/user_action_time.h"
#include "platform/core/backend.h"
#include "tests/gtk/bus_service.h"
#include "tests/gtk/gtk_test_support.h"

namespace {

using platform::AppHandle;

// One private session bus for this process.
void private_bus() {
  static GTestDBus* bus = [] {
    std::string display = std::getenv("DISPLAY");
    GTestDBus* b = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(b);  // it unsets DISPLAY, which GTK still needs
    setenv("DISPLAY", display.c_str(), 1);
    return b;
  }();
  (void)bus;
}

std::vector<uint8_t> icon_pixels() {
  std::vector<uint8_t> pixels(4 * 4 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 3);
  return pixels;
}

GtkWidget* widget_of(const platform::MenuItem& item) {
  return dynamic_cast<platform::gtk::GtkMenuItemPeer&>(item.native()).widget();
}

// Builds the tray of the test and runs `check` on the UI thread once it is there.
int run_tray(std::function<void(AppHandle&, std::vector<platform::MenuItem>&, std::vector<std::string>&)> check,
             std::vector<std::string>& activated) {
  static const std::vector<uint8_t> pixels = icon_pixels();
  auto context = gtk_test::make_context({});
  std::vector<platform::MenuItem> items;
  return gtk_test::run_app(
      context, {}, [&](AppHandle& app) -> std::expected<void, std::string> {
        for (auto [id, text, enabled] : {std::tuple{"open", "Открыть", true}, std::tuple{"status", "Нет данных", false},
                                         std::tuple{"quit", "Выйти", true}}) {
          auto item = app.create_menu_item(id, text, enabled);
          if (!item) return std::unexpected(item.error());
          items.push_back(*item);
        }
        platform::TraySpec spec;
        spec.id = "test-tray";
        spec.icon = {4, 4, pixels};
        spec.menu = {items[0], platform::MenuSeparator{}, items[1], items[2]};
        spec.on_menu_event = [&](AppHandle& app, const std::string& id) {
          activated.push_back(id);
          app.exit_app(0);
        };
        if (auto made = app.create_tray_icon(std::move(spec)); !made) return made;
        check(app, items, activated);
        return {};
      });
}

TEST(Tray, MenuTextsFromAWorkerAndActivationsWithTheItemId) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  private_bus();
  std::vector<std::string> activated;
  run_tray(
      [](AppHandle& app, std::vector<platform::MenuItem>& items, std::vector<std::string>&) {
        GtkWidget* status = widget_of(items[1]);
        EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(status)), "Нет данных");
        EXPECT_FALSE(gtk_widget_get_sensitive(status));
        GtkWidget* menu = gtk_widget_get_parent(status);
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
        EXPECT_EQ(g_list_length(children), 4u);
        EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(g_list_nth_data(children, 1)));
        g_list_free(children);
        platform::MenuItem status_item = items[1];
        platform::MenuItem quit_item = items[2];
        app.spawn_task([app, status_item, quit_item] {
          auto set = status_item.set_text("Станций: 3 · обновлено 12:30");  // posted and waited for
          EXPECT_TRUE(set.has_value());
          app.run_on_ui_thread([status_item, quit_item] {
            EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(widget_of(status_item))),
                         "Станций: 3 · обновлено 12:30");
            gtk_menu_item_activate(GTK_MENU_ITEM(widget_of(quit_item)));
          });
        });
      },
      activated);
  EXPECT_EQ(activated, (std::vector<std::string>{"quit"}));
}

// A process id that no process has now.
pid_t ended_process() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(Tray, TheImageIsWrittenInTheApplicationsRuntimeFolderAndGoesWithTheTray) {
  REQUIRE_DISPLAY();
  auto home = gtk_test::private_home();
  private_bus();
  const auto image_of = [&](pid_t pid) {
    return home / "runtime" / ("trellis-org.example.gtktest-tray-" + std::to_string(pid) + "-test-tray.png");
  };
  const auto stale = image_of(ended_process()), of_a_running_process = image_of(getppid());
  for (const auto& left : {stale, of_a_running_process}) std::ofstream(left) << "png";

  std::vector<std::string> activated;
  auto file = image_of(getpid());
  run_tray(
      [&](AppHandle& app, std::vector<platform::MenuItem>&, std::vector<std::string>&) {
        EXPECT_FALSE(std::filesystem::exists(stale));
        EXPECT_TRUE(std::filesystem::exists(of_a_running_process));
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file;
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
        EXPECT_EQ(back, icon_pixels());
        app.exit_app(0);
      },
      activated);
  EXPECT_FALSE(std::filesystem::exists(file));
}

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// A desktop's tray host on its own connection and thread: owns org.kde.StatusNotifierWatcher
// while it lives, lists the item that registers (announcing it), reads it as a panel does and
// draws it only if its object answers (asking no more until it registers again), and clicks an
// entry of the item's menu (from any thread but the app's UI thread, whose loop serves the menu).
class TrayHost {
 public:
  // The drawn item as (bus name, object path).
  std::optional<std::pair<std::string, std::string>> item() {
    std::lock_guard lock(mutex_);
    return item_;
  }
  // Whether an item was registered whose object did not answer.
  bool dropped() {
    std::lock_guard lock(mutex_);
    return dropped_;
  }
  // Sends "clicked" with `time` to the entry labelled `label`; false when there is none.
  bool click(const std::string& label, guint32 time) {
    auto [name, path] = *item();
    GVariant* menu = service_.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)");
    if (!menu) return false;
    GVariant* menu_path = g_variant_get_child_value(menu, 0);
    GVariant* inner = g_variant_get_variant(menu_path);
    std::string menu_object = g_variant_get_string(inner, nullptr);
    g_variant_unref(inner);
    g_variant_unref(menu_path);
    g_variant_unref(menu);
    const char* all_properties[] = {nullptr};
    GVariant* layout = service_.call(name, menu_object, "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii^as)", 0, -1, all_properties), "(u(ia{sv}av))");
    if (!layout) return false;
    std::optional<int> id;
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children) && !id; ++i) {
      GVariant* child = g_variant_get_variant(g_variant_get_child_value(children, i));
      const char* text = nullptr;
      GVariant* props = g_variant_get_child_value(child, 1);
      if (g_variant_lookup(props, "label", "&s", &text) && label == text) {
        g_variant_get_child(child, 0, "i", &id.emplace());
      }
      g_variant_unref(props);
      g_variant_unref(child);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    if (!id) return false;
    GVariant* done = service_.call(name, menu_object, "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", *id, "clicked", g_variant_new_string(""), time), nullptr);
    if (done) g_variant_unref(done);
    return true;
  }

 private:
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<TrayHost*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") != 0) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    const char* service;
    g_variant_get(parameters, "(&s)", &service);
    // An item names its object path on the caller's connection, or a bus name.
    auto* item = new std::pair<std::string, std::string>(
        service[0] == '/' ? std::pair<std::string, std::string>(sender, service)
                          : std::pair<std::string, std::string>(service, "/StatusNotifierItem"));
    const std::string listed = item->first + item->second;
    {
      std::lock_guard lock(self->mutex_);
      if (std::ranges::find(self->listed_, listed) == self->listed_.end()) self->listed_.push_back(listed);
    }
    GDBusConnection* connection = g_dbus_method_invocation_get_connection(invocation);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", listed.c_str()), nullptr);
    self->read_item(connection, item);
  }

  // Draws the item once its object has answered.
  void read_item(GDBusConnection* connection, std::pair<std::string, std::string>* item) {
    struct Reading {
      TrayHost* host;
      std::unique_ptr<std::pair<std::string, std::string>> item;
    };
    g_dbus_connection_call(
        connection, item->first.c_str(), item->second.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr,
        [](GObject* bus, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
          GVariant* properties = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
          std::lock_guard lock(reading->host->mutex_);
          if (!properties) {
            reading->host->dropped_ = true;
            return;
          }
          g_variant_unref(properties);
          reading->host->item_ = *reading->item;
        },
        new Reading{this, std::unique_ptr<std::pair<std::string, std::string>>(item)});
  }

  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                               GError**, gpointer data) {
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    auto* self = static_cast<TrayHost*>(data);
    std::lock_guard lock(self->mutex_);
    std::vector<const char*> items;
    for (const std::string& listed : self->listed_) items.push_back(listed.c_str());
    return g_variant_new_strv(items.data(), gssize(items.size()));
  }

  static constexpr GDBusInterfaceVTable kVtable{on_call, on_property, nullptr, {}};

  std::mutex mutex_;
  std::vector<std::string> listed_;  // every item registered, drawn or not, as watchers keep them
  std::optional<std::pair<std::string, std::string>> item_;
  bool dropped_ = false;
  gtk_test::BusService service_{"org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml, &kVtable,
                                this};
};

// Calls `step` on the UI thread every few milliseconds until it returns false.
void poll_on_ui(std::function<bool()> step) {
  g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* fn = static_cast<std::function<bool()>*>(data);
        if ((*fn)()) return G_SOURCE_CONTINUE;
        delete fn;
        return G_SOURCE_REMOVE;
      },
      new std::function<bool()>(std::move(step)));
}

// A desktop whose tray host comes up after the icon was made, goes and comes again: the icon is
// shown only while the host is there (the X server has no XEmbed tray), the item registers with
// each new host, and its click reaches the handler inside the host's event time.
TEST(Tray, FollowsAHostThatComesGoesAndComesAgain) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  private_bus();
  ASSERT_FALSE(platform::gtk::GtkTray::indicator_host_present());
  static const std::vector<uint8_t> pixels = icon_pixels();
  std::unique_ptr<TrayHost> host;
  std::vector<std::pair<std::string, guint32>> activated;
  std::atomic<bool> clicked{false};
  bool shown_before_host = true, shown_without_host = true;
  gtk_test::run_app(gtk_test::make_context({}), {}, [&](AppHandle& app) -> std::expected<void, std::string> {
    auto open = app.create_menu_item("open", "Открыть", true);
    if (!open) return std::unexpected(open.error());
    platform::TraySpec spec;
    spec.id = "late-tray";
    spec.icon = {4, 4, pixels};
    spec.menu = {*open};
    spec.on_menu_event = [&](AppHandle&, const std::string& id) {
      activated.emplace_back(id, platform::gtk::user_action_time());
    };
    if (auto made = app.create_tray_icon(std::move(spec)); !made) return made;
    shown_before_host = app.tray_icon_shown();
    host = std::make_unique<TrayHost>();
    poll_on_ui([&, app] {
      if (!host->item() || !app.tray_icon_shown()) return true;
      app.spawn_task([&] {
        EXPECT_TRUE(host->click("Открыть", 4242));
        clicked = true;
      });
      // Once the click has come and gone, the panel ends.
      poll_on_ui([&, app] {
        if (!clicked || activated.empty()) return true;
        host.reset();
        poll_on_ui([&, app] {
          if (app.tray_icon_shown()) return true;
          shown_without_host = false;
          host = std::make_unique<TrayHost>();  // the panel starts again
          poll_on_ui([&, app] {
            if (!host->item() || !app.tray_icon_shown()) return true;
            app.exit_app(0);
            return false;
          });
          return false;
        });
        return false;
      });
      return false;
    });
    return {};
  });
  EXPECT_FALSE(shown_before_host);
  EXPECT_EQ(activated, (std::vector<std::pair<std::string, guint32>>{{"open", 4242}}));
  EXPECT_FALSE(shown_without_host);
}

// A panel that was there first, on a machine so busy that the indicator library's own bus
// connection arrives after the watcher's name, a little late or so late that its object is
// exported seconds after the panel could have been told of it: the item is registered only once
// its object answers, so the panel draws it, and a click in its menu reaches the handler.
TEST(Tray, RegistersWithAHostThatWasThereFirstWhenTheLibrarysBusComesLate) {
  REQUIRE_DISPLAY();
  const char* preloaded = std::getenv("LD_PRELOAD");
  ASSERT_TRUE(preloaded && std::string_view(preloaded).find("late_session_bus") != std::string_view::npos);
  gtk_test::private_home();
  private_bus();
  static const std::vector<uint8_t> pixels = icon_pixels();
  for (const char* late_ms : {"300", "2500"}) {
    SCOPED_TRACE(late_ms);
    TrayHost host;
    setenv("LATE_SESSION_BUS_MS", late_ms, 1);
    std::vector<std::string> activated;
    bool shown_at_once = true;
    gtk_test::run_app(gtk_test::make_context({}), {}, [&](AppHandle& app) -> std::expected<void, std::string> {
      auto open = app.create_menu_item("open", "Открыть", true);
      if (!open) return std::unexpected(open.error());
      platform::TraySpec spec;
      spec.id = std::string("racing-tray-") + late_ms;
      spec.icon = {4, 4, pixels};
      spec.menu = {*open};
      spec.on_menu_event = [&](AppHandle& app, const std::string& id) {
        activated.push_back(id);
        app.exit_app(0);
      };
      if (auto made = app.create_tray_icon(std::move(spec)); !made) return made;
      shown_at_once = app.tray_icon_shown();
      poll_on_ui([&, app] {
        if (host.dropped()) {
          ADD_FAILURE() << "the item was registered before its object answered";
          app.exit_app(0);
          return false;
        }
        if (!host.item() || !app.tray_icon_shown()) return true;
        app.spawn_task([&] { EXPECT_TRUE(host.click("Открыть", 77)); });
        return false;
      });
      return {};
    });
    unsetenv("LATE_SESSION_BUS_MS");
    EXPECT_FALSE(shown_at_once);
    EXPECT_EQ(activated, (std::vector<std::string>{"open"}));
  }
}

}  // namespace
