// Tray icons with a GTK menu. The tray follows the desktop's StatusNotifier host: while one owns
// org.kde.StatusNotifierWatcher on the session bus, each icon is an Ayatana app indicator (its
// image written as a PNG file in the user's runtime folder, which the host reads), registered
// anew whenever a host comes up; without one, on X11, a GtkStatusIcon, shown only once an XEmbed
// tray embeds it. Elsewhere (Wayland) no icon is shown then. Both kinds open the same menu on a
// left or right click; menu activations reach the handler with the item's id, inside the click's
// event time (user_action_time.h).
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include <gtk/gtk.h>

#include "platform/core/backend.h"

namespace platform::gtk {

// One menu item: a GtkMenuItem that a tray menu takes in.
class GtkMenuItemPeer final : public NativeMenuItem {
 public:
  GtkMenuItemPeer(std::string id, GtkWidget* widget);
  ~GtkMenuItemPeer() override;
  std::expected<void, std::string> set_text(const std::string& text) override;
  const std::string& id() const { return id_; }
  GtkWidget* widget() const { return widget_; }

 private:
  std::string id_;
  GtkWidget* widget_;
};

class GtkTray final : public Tray {
 public:
  explicit GtkTray(Paths& paths);
  ~GtkTray() override;

  std::expected<std::shared_ptr<NativeMenuItem>, std::string> create_menu_item(
      const std::string& id, const std::string& text, bool enabled) override;
  std::expected<void, std::string> create_icon(
      const TraySpec& spec, std::function<void(const std::string& item_id)> on_menu_event) override;
  bool icon_shown() const override;

  // Whether a StatusNotifier host is there to show indicators.
  static bool indicator_host_present();
  static bool indicator_host_present(GDBusConnection* bus);

 private:
  struct Icon;
  void follow_host(bool present);
  static void on_host_appeared(GDBusConnection*, const char*, const char*, gpointer self);
  static void on_host_vanished(GDBusConnection*, const char*, gpointer self);

  Paths& paths_;
  // The session bus, held for the tray's life: the indicator library looks the shared
  // connection up again and, had it been closed in between, would race its reopening.
  GDBusConnection* session_bus_ = nullptr;
  guint host_watch_ = 0;
  guint menu_event_filter_ = 0;
  bool host_present_ = false;
  std::vector<std::unique_ptr<Icon>> icons_;
};

}  // namespace platform::gtk
