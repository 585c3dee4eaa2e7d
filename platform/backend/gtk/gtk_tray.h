// Tray icons with a GTK menu. Each icon is one Ayatana app indicator for the process's life (its
// image a PNG file that the host reads, tray_image_file.h), which registers with every
// StatusNotifier watcher (org.kde.StatusNotifierWatcher on the session bus) that comes up. The
// tray registers each item itself, on the shared session connection where the library exports
// it, once its object answers (status_notifier_registration.h), and counts it as shown only after
// the watcher took that registration and lists the item (or the indicator says it is
// connected). While it is not registered, on X11 a GtkStatusIcon stands in, shown only once an
// XEmbed tray embeds it, and made only while no watcher is there, so the two never show together;
// elsewhere (Wayland) no icon is shown then. Both kinds open the same menu on a left or right
// click; menu activations reach the handler with the item's id, inside the click's event time
// (user_action_time.h).
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include <gtk/gtk.h>

#include "platform/backend/gtk/status_notifier_registration.h"
#include "platform/backend/gtk/status_notifier_watcher.h"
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
      const TraySpec& spec, std::string_view app_id,
      std::function<void(const std::string& item_id)> on_menu_event) override;
  bool icon_shown() const override;

  // Whether a StatusNotifier watcher is on the session bus.
  static bool indicator_host_present();

 private:
  struct Icon;
  void follow_watcher(StatusNotifierWatcher::Change change);

  Paths& paths_;
  // The session bus, held for the tray's life: the indicator library looks the shared
  // connection up again and, had it been closed in between, would race its reopening.
  GDBusConnection* session_bus_ = nullptr;
  guint menu_event_filter_ = 0;
  std::unique_ptr<StatusNotifierWatcher> watcher_;
  std::vector<std::unique_ptr<Icon>> icons_;
};

}  // namespace platform::gtk
