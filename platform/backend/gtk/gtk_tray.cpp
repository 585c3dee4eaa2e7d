#include "platform/backend/gtk/gtk_tray.h"

#include <unistd.h>

#include <atomic>
#include <optional>

#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include "platform/backend/gtk/instance_socket.h"
#include "platform/backend/gtk/png_file.h"
#include "platform/backend/gtk/user_action_time.h"
#include "platform/core/fatal.h"
#include "platform/core/local_content.h"

namespace platform::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// The time of the latest click that a tray host reported to an exported menu (the dbusmenu
// events carry it). Written on the bus's worker thread, taken once on the UI thread when the
// click's activation arrives there.
std::atomic<guint32> host_click_time{GDK_CURRENT_TIME};

GDBusMessage* note_host_click(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_interface(message), "com.canonical.dbusmenu") != 0) {
    return message;
  }
  GVariant* body = g_dbus_message_get_body(message);
  const char* member = g_dbus_message_get_member(message);
  guint32 time = GDK_CURRENT_TIME;
  if (g_strcmp0(member, "Event") == 0 && body && g_variant_is_of_type(body, G_VARIANT_TYPE("(isvu)"))) {
    g_variant_get_child(body, 3, "u", &time);
  } else if (g_strcmp0(member, "EventGroup") == 0 && body &&
             g_variant_is_of_type(body, G_VARIANT_TYPE("(a(isvu))"))) {
    GVariant* events = g_variant_get_child_value(body, 0);
    if (gsize count = g_variant_n_children(events)) {
      GVariant* last = g_variant_get_child_value(events, count - 1);
      g_variant_get_child(last, 3, "u", &time);
      g_variant_unref(last);
    }
    g_variant_unref(events);
  }
  if (time != GDK_CURRENT_TIME) host_click_time = time;
  return message;
}

bool on_x11() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

}  // namespace

GtkMenuItemPeer::GtkMenuItemPeer(std::string id, GtkWidget* widget)
    : id_(std::move(id)), widget_(GTK_WIDGET(g_object_ref_sink(widget))) {}

GtkMenuItemPeer::~GtkMenuItemPeer() { g_object_unref(widget_); }

std::expected<void, std::string> GtkMenuItemPeer::set_text(const std::string& text) {
  gtk_menu_item_set_label(GTK_MENU_ITEM(widget_), text.c_str());
  return {};
}

// One icon: its menu and description, shown through an indicator or a status icon as the
// desktop allows.
struct GtkTray::Icon {
  std::string id;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGBA
  std::optional<std::string> tooltip;
  std::optional<std::filesystem::path> image_folder;
  std::function<void(const std::string&)> on_menu_event;
  std::vector<std::pair<GtkWidget*, std::string>> activations;  // item widget → id
  GtkWidget* menu = nullptr;
  AppIndicator* indicator = nullptr;
  GtkStatusIcon* status_icon = nullptr;
  std::filesystem::path image_file;

  ~Icon() {
    for (auto& [widget, id] : activations) g_signal_handlers_disconnect_by_data(widget, this);
    drop_indicator();
    drop_status_icon();
    if (menu) gtk_widget_destroy(menu);
  }

  // An indicator while a host is there; otherwise, on X11, a status icon.
  void follow_host(bool present) {
    if (present) {
      drop_status_icon();
      if (!indicator) make_indicator();
    } else {
      drop_indicator();
      if (!status_icon && on_x11()) make_status_icon();
    }
  }

  bool shown(bool host_present) const {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return (indicator && host_present) || (status_icon && gtk_status_icon_is_embedded(status_icon));
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void make_indicator() {
    // The host reads the image by path; without one the icon simply has no image.
    std::string image;
    if (image_folder) {
      std::filesystem::path file =
          *image_folder / fmt::format("{}-tray-{}-{}.png", kPlatformName, getpid(), file_name_key(id));
      if (write_png_file(file, RgbaImage{width, height, pixels})) {
        image_file = file;
        image = file.string();
      }
    }
    indicator = app_indicator_new(id.c_str(), image.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (tooltip) app_indicator_set_title(indicator, tooltip->c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  }

  void drop_indicator() {
    if (indicator) g_object_unref(indicator);
    indicator = nullptr;
    if (!image_file.empty()) unlink(image_file.c_str());
    image_file.clear();
  }

  void make_status_icon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkPixbuf* pixbuf = nullptr;
    if (width && height && pixels.size() == size_t(width) * height * 4) {
      GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
      pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(width), int(height),
                                         int(width) * 4);
      g_bytes_unref(bytes);
    }
    status_icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
    if (pixbuf) g_object_unref(pixbuf);
    if (tooltip) gtk_status_icon_set_tooltip_text(status_icon, tooltip->c_str());
    g_signal_connect(status_icon, "activate", G_CALLBACK(on_status_click), this);
    g_signal_connect(status_icon, "popup-menu", G_CALLBACK(on_status_menu), this);
    gtk_status_icon_set_visible(status_icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void drop_status_icon() {
    if (!status_icon) return;
    g_signal_handlers_disconnect_by_data(status_icon, this);
    g_object_unref(status_icon);
    status_icon = nullptr;
  }

  static void on_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Icon*>(data);
    for (auto& [widget, id] : self->activations) {
      if (widget == GTK_WIDGET(item)) {
        // A click in a status icon's menu is an event of ours; one in a host's menu reaches us
        // over the bus with the host's time.
        guint32 time = gtk_get_current_event_time();
        const guint32 host_time = host_click_time.exchange(GDK_CURRENT_TIME);
        if (time == GDK_CURRENT_TIME) time = host_time;
        UserActionScope action(time);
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
  if (host_watch_) g_bus_unwatch_name(host_watch_);
  icons_.clear();
  if (session_bus_) {
    g_dbus_connection_remove_filter(session_bus_, menu_event_filter_);
    g_object_unref(session_bus_);
  }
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
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
      nullptr);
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
  icon->id = spec.id;
  icon->width = spec.icon.width;
  icon->height = spec.icon.height;
  icon->pixels.assign(spec.icon.pixels.begin(), spec.icon.pixels.end());
  icon->tooltip = spec.tooltip;
  if (auto folder = instance_folder(paths_, spec.id)) icon->image_folder = *folder;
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

  if (!session_bus_) {
    session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (session_bus_) {
      host_present_ = indicator_host_present(session_bus_);
      menu_event_filter_ = g_dbus_connection_add_filter(session_bus_, note_host_click, nullptr, nullptr);
      host_watch_ = g_bus_watch_name_on_connection(session_bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   on_host_appeared, on_host_vanished, this, nullptr);
    }
  }
  icon->follow_host(host_present_);
  icons_.push_back(std::move(icon));
  return {};
}

bool GtkTray::icon_shown() const {
  for (const auto& icon : icons_) {
    if (icon->shown(host_present_)) return true;
  }
  return false;
}

void GtkTray::follow_host(bool present) {
  host_present_ = present;
  for (auto& icon : icons_) icon->follow_host(present);
}

void GtkTray::on_host_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
  static_cast<GtkTray*>(self)->follow_host(true);
}

void GtkTray::on_host_vanished(GDBusConnection*, const char*, gpointer self) {
  static_cast<GtkTray*>(self)->follow_host(false);
}

}  // namespace platform::gtk
