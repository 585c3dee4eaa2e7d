#include "platform/backend/gtk/gtk_tray.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include "platform/backend/gtk/tray_image_file.h"
#include "platform/backend/gtk/user_action_time.h"
#include "platform/core/exit_files.h"
#include "platform/core/fatal.h"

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

// An app indicator that never shows a GtkStatusIcon of its own while no watcher is there: the tray
// has its own stand-in, and two would embed side by side.
struct QuietIndicator {
  AppIndicator parent;
};
struct QuietIndicatorClass {
  AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(QuietIndicator, quiet_indicator, APP_INDICATOR_TYPE)
void quiet_indicator_class_init(QuietIndicatorClass* type) {
  APP_INDICATOR_CLASS(type)->fallback = nullptr;
  APP_INDICATOR_CLASS(type)->unfallback = nullptr;
}
void quiet_indicator_init(QuietIndicator*) {}

}  // namespace

GtkMenuItemPeer::GtkMenuItemPeer(std::string id, GtkWidget* widget)
    : id_(std::move(id)), widget_(GTK_WIDGET(g_object_ref_sink(widget))) {}

GtkMenuItemPeer::~GtkMenuItemPeer() { g_object_unref(widget_); }

std::expected<void, std::string> GtkMenuItemPeer::set_text(const std::string& text) {
  gtk_menu_item_set_label(GTK_MENU_ITEM(widget_), text.c_str());
  return {};
}

// One icon: its menu and description, shown through its indicator once that is registered, or
// through a status icon as the desktop allows.
struct GtkTray::Icon {
  std::string id;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGBA
  std::optional<std::string> tooltip;
  std::function<void(const std::string&)> on_menu_event;
  std::vector<std::pair<GtkWidget*, std::string>> activations;  // item widget → id
  GtkWidget* menu = nullptr;
  StatusNotifierWatcher* watcher = nullptr;  // none without a session bus
  AppIndicator* indicator = nullptr;
  std::string item_path;   // the indicator's object path on the session bus
  bool connected = false;  // the indicator's own word on its registration with the watcher
  std::unique_ptr<StatusNotifierRegistration> registration;
  GtkStatusIcon* status_icon = nullptr;
  std::filesystem::path image_file;

  ~Icon() {
    for (auto& [widget, id] : activations) g_signal_handlers_disconnect_by_data(widget, this);
    registration.reset();
    if (indicator) {
      g_signal_handlers_disconnect_by_data(indicator, this);
      g_object_unref(indicator);
    }
    if (!image_file.empty()) remove_exit_file(image_file);
    drop_status_icon();
    if (menu) gtk_widget_destroy(menu);
  }

  bool watcher_present() const { return watcher && watcher->present(); }

  // Registered by the tray once its object answered, and listed (or said so by the library).
  bool registered() const {
    return registration && registration->made() && watcher_present() &&
           (connected || watcher->lists(item_path));
  }

  bool shown() const {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return registered() || (status_icon && gtk_status_icon_is_embedded(status_icon));
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  // The status icon stands in while the indicator is not registered; it is made only while no
  // watcher is there, and goes once the indicator is registered.
  void follow() {
    if (registered()) {
      drop_status_icon();
    } else if (!watcher_present() && !status_icon && on_x11()) {
      make_status_icon();
    }
  }

  void follow_watcher(StatusNotifierWatcher::Change change) {
    switch (change) {
      case StatusNotifierWatcher::Change::Appeared:  // a new watcher knows nothing of the item yet
      case StatusNotifierWatcher::Change::Vanished:
        connected = false;
        break;
      case StatusNotifierWatcher::Change::HostRegistered:
      case StatusNotifierWatcher::Change::ItemsChanged:
        break;
    }
    if (registration) registration->follow(change);
    follow();
  }

  void make_indicator(Paths& paths, std::string_view app_id, GDBusConnection* bus) {
    // The host reads the image by path; without one the icon simply has no image.
    std::string image;
    if (auto file = write_tray_image(paths, app_id, id, RgbaImage{width, height, pixels})) {
      image_file = *file;
      image = file->string();
    }
    indicator = APP_INDICATOR(g_object_new(quiet_indicator_get_type(), "id", id.c_str(), "category",
                                           "ApplicationStatus", "icon-name", image.c_str(), nullptr));
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(on_connection_changed), this);
    if (tooltip) app_indicator_set_title(indicator, tooltip->c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    item_path = exported_item_path(indicator);
    // The library registers the item by itself, but may do so before its object answers, or
    // never: libayatana-appindicator 0.5.92 to 0.5.94 does not when its own bus connection
    // arrives after the watcher's name.
    if (!item_path.empty()) {
      registration = std::make_unique<StatusNotifierRegistration>(
          bus, *watcher, item_path, [this] { follow(); });
    }
  }

  // The item's object path: the folder of its exported menu's.
  static std::string exported_item_path(AppIndicator* indicator) {
    GObject* server = nullptr;
    g_object_get(indicator, "dbus-menu-server", &server, nullptr);
    if (!server) return {};
    char* menu_path = nullptr;
    g_object_get(server, "dbus-object", &menu_path, nullptr);
    g_object_unref(server);
    std::string path = menu_path ? menu_path : "";
    g_free(menu_path);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
  }

  static void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
    auto* self = static_cast<Icon*>(data);
    self->connected = connected;
    self->follow();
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
  icons_.clear();
  watcher_.reset();
  if (session_bus_) {
    g_dbus_connection_remove_filter(session_bus_, menu_event_filter_);
    g_object_unref(session_bus_);
  }
}

bool GtkTray::indicator_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
      nullptr);
  gboolean present = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &present);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return present;
}

std::expected<std::shared_ptr<NativeMenuItem>, std::string> GtkTray::create_menu_item(
    const std::string& id, const std::string& text, bool enabled) {
  GtkWidget* widget = gtk_menu_item_new_with_label(text.c_str());
  gtk_widget_set_sensitive(widget, enabled);
  return std::make_shared<GtkMenuItemPeer>(id, widget);
}

std::expected<void, std::string> GtkTray::create_icon(
    const TraySpec& spec, std::string_view app_id,
    std::function<void(const std::string& item_id)> on_menu_event) {
  auto icon = std::make_unique<Icon>();
  icon->id = spec.id;
  icon->width = spec.icon.width;
  icon->height = spec.icon.height;
  icon->pixels.assign(spec.icon.pixels.begin(), spec.icon.pixels.end());
  icon->tooltip = spec.tooltip;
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
      menu_event_filter_ = g_dbus_connection_add_filter(session_bus_, note_host_click, nullptr, nullptr);
      watcher_ = std::make_unique<StatusNotifierWatcher>(
          session_bus_, [this](StatusNotifierWatcher::Change change) { follow_watcher(change); });
    }
  }
  icon->watcher = watcher_.get();
  if (session_bus_) icon->make_indicator(paths_, app_id, session_bus_);
  icon->follow();
  icons_.push_back(std::move(icon));
  return {};
}

bool GtkTray::icon_shown() const {
  return std::ranges::any_of(icons_, [](const auto& icon) { return icon->shown(); });
}

void GtkTray::follow_watcher(StatusNotifierWatcher::Change change) {
  for (auto& icon : icons_) icon->follow_watcher(change);
}

}  // namespace platform::gtk
