#include "platform/backend/gtk/gtk_backend.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "platform/backend/gtk/downloads.h"
#include "platform/backend/gtk/gio_opener.h"
#include "platform/backend/gtk/gtk_event_loop.h"
#include "platform/backend/gtk/gtk_tray.h"
#include "platform/backend/gtk/instance_socket.h"
#include "platform/backend/gtk/launch_activation.h"
#include "platform/backend/gtk/libnotify_notifier.h"
#include "platform/backend/gtk/local_scheme.h"
#include "platform/backend/gtk/page_message.h"
#include "platform/backend/gtk/preferred_languages.h"
#include "platform/backend/gtk/webview_window.h"
#include "platform/backend/gtk/website_data.h"
#include "platform/backend/gtk/xdg_autostart.h"
#include "platform/backend/gtk/xdg_paths.h"
#include "platform/core/app_handle.h"
#include "platform/core/last_step.h"

namespace platform::gtk {
namespace {

LaunchMessage read_own_launch() {
  LaunchMessage launch;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    launch.args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::error_code ec;
  launch.cwd = std::filesystem::current_path(ec).string();
  for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    if (const char* token = std::getenv(variable); token && *token) {
      launch.activation_token = token;
      break;
    }
  }
  return launch;
}

// The windows carry the application identifier as their program name and class: the X11
// WM_CLASS (both parts) and the Wayland application id. Docks match these with the installed
// desktop entry "<identifier>.desktop" (its StartupWMClass) and group the window with its
// launcher.
void name_windows_after(const std::string& identifier) {
  if (identifier.empty()) return;
  if (g_strcmp0(g_get_prgname(), identifier.c_str()) != 0) g_set_prgname(identifier.c_str());
  gdk_set_program_class(identifier.c_str());
}

// The socket guard of a backend whose display may wait for it: the launch that becomes the
// primary instance opens the display before it goes on (a later launch never needs one), and each
// later launch is handled with its activation token at hand. A launch handed over has given its
// token to the running instance, which ends its startup sequence.
class DisplayAfterGuard final : public InstanceChannel {
 public:
  DisplayAfterGuard(Paths& paths, std::function<std::expected<void, std::string>()> open_display)
      : socket_(paths), open_display_(std::move(open_display)) {}

  std::expected<InstanceRole, std::string> acquire(
      std::string_view key, const LaunchMessage& own,
      std::function<void(LaunchMessage)> on_later_launch) override {
    auto role = socket_.acquire(key, own, [handler = std::move(on_later_launch)](LaunchMessage launch) {
      LaunchActivation activation(launch.activation_token);
      handler(std::move(launch));
    });
    if (role && *role == InstanceRole::HandedOver) handed_over_ = true;
    if (!role || *role != InstanceRole::Primary) return role;
    if (auto opened = open_display_(); !opened) {
      socket_.release();
      return std::unexpected(opened.error());
    }
    return role;
  }
  void release() override { socket_.release(); }
  bool handed_over() const { return handed_over_; }

 private:
  SocketInstanceChannel socket_;
  bool handed_over_ = false;
  std::function<std::expected<void, std::string>()> open_display_;
};

class GtkBackend final : public Backend {
 public:
  GtkBackend()
      : autostart_(paths_),
        instance_(paths_, [this] { return open_display(); }),
        tray_(paths_),
        own_(read_own_launch()),
        ipc_key_(new_ipc_key()) {}
  ~GtkBackend() override {
    if (context_) g_object_unref(context_);
  }

  // UI thread. Opens GTK's display (once) and makes the web context the windows share.
  std::expected<void, std::string> open_display() {
    if (context_) return {};
    display_tried_ = true;
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open a display for GTK");
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) keep_own_wayland_token(own_.activation_token);
#endif
    context_ = webkit_web_context_new();
    register_local_scheme(context_, [this] {
      std::lock_guard lock(assets_mutex_);
      return assets_;
    });
    std::vector<std::string> languages = preferred_languages();
    std::vector<const char*> list;
    for (const std::string& tag : languages) list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context_, list.data());
    save_downloads(context_);
    return {};
  }

  std::string_view name() const override { return "gtk"; }
  EventLoop& loop() override { return loop_; }

  std::expected<std::shared_ptr<Window>, std::string> create_window(
      const AppHandle& app, const WindowSpec& spec, const url::Url& first_page) override {
    if (auto opened = open_display(); !opened) return std::unexpected(opened.error());
    {
      std::lock_guard lock(assets_mutex_);
      assets_ = app.context().assets;
    }
    name_windows_after(app.context().identifier);
    if (!std::exchange(cookies_kept_, true)) keep_cookies(context_);  // in the folder named after the identifier
    auto window = WebviewWindow::create(app, context_, spec, first_page, ipc_key_);
    if (!window) return std::unexpected(window.error());
    return std::shared_ptr<Window>(*window);
  }

  Tray& tray() override { return tray_; }
  Notifier& notifier() override { return notifier_; }
  Opener& opener() override { return opener_; }
  Autostart& autostart() override { return autostart_; }
  InstanceChannel& instance_channel() override { return instance_; }
  Paths& paths() override { return paths_; }
  const LaunchMessage& own_launch() const override { return own_; }

  // At the end of the process: a launch that failed ends its startup sequence itself.
  void end_launch() {
    if (loop_.is_ui_thread() && !instance_.handed_over()) end_own_launch_sequence(display_tried_);
  }

 private:
  GtkEventLoop loop_;
  XdgPaths paths_;
  XdgAutostart autostart_;
  DisplayAfterGuard instance_;
  GtkTray tray_;
  LibnotifyNotifier notifier_;
  GioOpener opener_;
  LaunchMessage own_;
  std::string ipc_key_;
  bool display_tried_ = false;
  bool cookies_kept_ = false;
  WebKitWebContext* context_ = nullptr;
  std::mutex assets_mutex_;
  std::shared_ptr<const AssetSource> assets_;
};

}  // namespace

std::expected<std::shared_ptr<Backend>, std::string> create_backend(DisplayOpening opening) {
  auto backend = std::make_shared<GtkBackend>();
  set_last_step([weak = std::weak_ptr<GtkBackend>(backend)] {
    if (auto alive = weak.lock()) alive->end_launch();
  });
  if (opening == DisplayOpening::AtOnce) {
    if (auto opened = backend->open_display(); !opened) return std::unexpected(opened.error());
  }
  return backend;
}

}  // namespace platform::gtk
