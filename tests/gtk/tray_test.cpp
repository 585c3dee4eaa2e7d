// The GTK tray under Xvfb on a private session bus: menu items with texts set from a worker,
// separators, activations reaching the handler with the item id; with a StatusNotifier host
// on the bus the icon's image is written as a PNG file in the runtime folder.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include <gio/gio.h>

#include "platform/backend/gtk/gtk_tray.h"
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

TEST(Tray, WithAStatusNotifierHostTheImageIsWrittenForIt) {
  REQUIRE_DISPLAY();
  auto home = gtk_test::private_home();
  private_bus();
  guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                               nullptr, nullptr, nullptr, nullptr, nullptr);
  while (!platform::gtk::GtkTray::indicator_host_present()) g_main_context_iteration(nullptr, TRUE);

  std::vector<std::string> activated;
  auto file = home / "runtime" / ("trellis-tray-" + std::to_string(getpid()) + "-test-tray.png");
  run_tray(
      [&](AppHandle& app, std::vector<platform::MenuItem>&, std::vector<std::string>&) {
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
  g_bus_unown_name(owner);
}

}  // namespace
