#include "platform/backend/gtk/gtk_tray.h"

#include <unistd.h>

#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include "platform/backend/gtk/instance_socket.h"
#include "platform/backend/gtk/png_file.h"
#include "platform/core/fatal.h"
#include "platform/core/local_content.h"

namespace platform::gtk {
GtkMenuItemPeer::GtkMenuItemPeer(std::string id, GtkWidget* widget)
    : id_(std::move(id)), widget_(GTK_WIDGET(g_object_ref_sink(widget))) {}

GtkMenuItemPeer::~GtkMenuItemPeer() { g_object_unref(widget_); }

std::expected<void, std::string> GtkMenuItemPeer::set_text(const std::string& text) {
  gtk_menu_item_set_label(GTK_MENU_ITEM(widget_), text.c_str());
  return {};
}

struct GtkTray::Icon {
  std::function<void(const std::string&)> on_menu_event;
  std::vector<std::pair<GtkWidget*, std::string>> activations;  // item widget → id
  GtkWidget* menu = nullptr;
  AppIndicator* indicator = nullptr;
  GtkStatusIcon* status_icon = nullptr;
  std::filesystem::path image_file;

  ~Icon() {
    for (auto& [widget, id] : activations) g_signal_handlers_disconnect_by_data(widget, this);
    if (indicator) g_object_unref(indicator);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_icon) g_object_unref(status_icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (menu) gtk_widget_destroy(menu);
    if (!image_file.empty()) unlink(image_file.c_str());
  }

  static void on_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Icon*>(data);
    for (auto& [widget, id] : self->activations) {
      if (widget == GTK_WIDGET(item)) {
        std::string item_id = id;
        call_guarded_on_ui([&] { self->on_menu_event(item_id); });
        return;
      }
    }
  }

  static void on_status_click(GtkStatusIcon*, gpointer data) {
    gtk_menu_popup_at_pointer(GTK_MENU(static_cast<Icon*>(data)->menu), nullptr);
  }
  static void on_status_menu(GtkStatusIcon*, guint, guint, gpointer data) {
    gtk_menu_popup_at_pointer(GTK_MENU(static_cast<Icon*>(data)->menu), nullptr);
  }
};

GtkTray::GtkTray(Paths& paths) : paths_(paths) {}
GtkTray::~GtkTray() {
  icons_.clear();
  if (session_bus_) g_object_unref(session_bus_);
}

bool GtkTray::indicator_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const bool present = indicator_host_present(bus);
  g_object_unref(bus);
  return present;
}

bool GtkTray::indicator_host_present(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  gboolean present = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &present);
    g_variant_unref(reply);
  }
  return present;
}

std::expected<std::shared_ptr<NativeMenuItem>, std::string> GtkTray::create_menu_item(
    const std::string& id, const std::string& text, bool enabled) {
  GtkWidget* widget = gtk_menu_item_new_with_label(text.c_str());
  gtk_widget_set_sensitive(widget, enabled);
  return std::make_shared<GtkMenuItemPeer>(id, widget);
}

std::expected<void, std::string> GtkTray::create_icon(
    const TraySpec& spec, std::function<void(const std::string& item_id)> on_menu_event) {
  auto icon = std::make_unique<Icon>();
  icon->on_menu_event = std::move(on_menu_event);
  icon->menu = gtk_menu_new();
  g_object_ref_sink(icon->menu);
  for (const MenuEntry& entry : spec.menu) {
    if (const auto* item = std::get_if<MenuItem>(&entry)) {
      auto* peer = dynamic_cast<GtkMenuItemPeer*>(&item->native());
      if (!peer) return std::unexpected("menu item of another backend");
      if (gtk_widget_get_parent(peer->widget())) {
        return std::unexpected(fmt::format("menu item {} is already in a menu", peer->id()));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(icon->menu), peer->widget());
      g_signal_connect(peer->widget(), "activate", G_CALLBACK(Icon::on_activate), icon.get());
      icon->activations.emplace_back(peer->widget(), peer->id());
    } else {
      gtk_menu_shell_append(GTK_MENU_SHELL(icon->menu), gtk_separator_menu_item_new());
    }
  }
  gtk_widget_show_all(icon->menu);

  if (!session_bus_) session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (session_bus_ && indicator_host_present(session_bus_)) {
    // The host reads the image by path; without one the icon simply has no image.
    std::string image;
    if (auto folder = instance_folder(paths_, spec.id)) {
      std::filesystem::path file =
          *folder / fmt::format("{}-tray-{}-{}.png", kPlatformName, getpid(), file_name_key(spec.id));
      if (write_png_file(file, spec.icon)) {
        icon->image_file = file;
        image = file.string();
      }
    }
    icon->indicator = app_indicator_new(spec.id.c_str(), image.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (spec.tooltip) app_indicator_set_title(icon->indicator, spec.tooltip->c_str());
    app_indicator_set_menu(icon->indicator, GTK_MENU(icon->menu));
    app_indicator_set_status(icon->indicator, APP_INDICATOR_STATUS_ACTIVE);
  } else {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GBytes* bytes = g_bytes_new(spec.icon.pixels.data(), spec.icon.pixels.size());
    GdkPixbuf* pixbuf = nullptr;
    if (spec.icon.width && spec.icon.height &&
        spec.icon.pixels.size() == size_t(spec.icon.width) * spec.icon.height * 4) {
      pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(spec.icon.width),
                                         int(spec.icon.height), int(spec.icon.width) * 4);
    }
    g_bytes_unref(bytes);
    icon->status_icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
    if (pixbuf) g_object_unref(pixbuf);
    if (spec.tooltip) gtk_status_icon_set_tooltip_text(icon->status_icon, spec.tooltip->c_str());
    g_signal_connect(icon->status_icon, "activate", G_CALLBACK(Icon::on_status_click), icon.get());
    g_signal_connect(icon->status_icon, "popup-menu", G_CALLBACK(Icon::on_status_menu), icon.get());
    gtk_status_icon_set_visible(icon->status_icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  icons_.push_back(std::move(icon));
  return {};
}

}  // namespace platform::gtk
