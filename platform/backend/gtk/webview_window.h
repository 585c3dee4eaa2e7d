// One GTK window holding one WebKit web view, as Backend::create_window makes it: not shown
// yet (the app shows it once its state is restored), with the page scripts (IPC key, the app's
// page_scripts, the window's own scripts) in the main frame at document start, page messages
// handed to the IPC bridge with the page URL read from the web view (messages without the main
// frame's key are refused, so frames inside a page cannot call), and window events handed to
// the core (Shown a few frames after each time it is mapped).
//
// Navigation: the handler decides the main frame's navigations to web, data: and blob: targets
// once the main document answers or fails to load, while frames inside a page load them as
// WebKit decides; targets of other schemes are decided before they start, in any frame (see
// on_decide_policy). With the origins the handler keeps named, the main frame never requests a
// document of another web origin: the page's link clicks and form submissions to one are asked
// about first, and a compiled content filter refuses the rest before their request (see
// guard_navigations; where no filter can be made, they are decided as their request goes out).
// A target our URL parser rejects is cancelled without asking. A request of the page for a new
// window opens none: the handler decides its target, and a target it keeps loads in this window.
// A main-frame load whose server cannot be reached goes to the window's unreachable handler first;
// so does a main-frame answer 502, 503 or 504, and a load that stalls (see load_stall.h). When the
// page process ends, the page loads again (see page_process.h).
// A main-frame answer of a kept target that is a file rather than a web page is saved as a
// download, and the page stays (see downloads.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/backend/gtk/load_stall.h"
#include "platform/backend/gtk/page_process.h"
#include "platform/core/acl.h"
#include "platform/core/app_handle.h"
#include "platform/core/window.h"

namespace platform::gtk {

class WebviewWindow final : public Window, public std::enable_shared_from_this<WebviewWindow> {
 public:
  // UI thread. `ipc_key` is the key the page's messages must carry.
  static std::expected<std::shared_ptr<WebviewWindow>, std::string> create(
      const AppHandle& app, WebKitWebContext* context, const WindowSpec& spec,
      const url::Url& first_page, const std::string& ipc_key);
  ~WebviewWindow() override;

  const std::string& label() const override { return label_; }

  WindowResult show() override;
  WindowResult hide() override;
  WindowResult unminimize() override;
  WindowResult set_focus() override;
  WindowResult navigate(const url::Url& target) override;
  WindowResult close() override;
  WindowResult maximize() override;
  WindowResult toggle_maximize() override;
  WindowResult toggle_devtools() override;
  WindowResult set_size(PhysicalSize size) override;
  WindowResult set_position(PhysicalPosition position) override;
  WindowResult set_decorated(bool decorated) override;
  WindowResult set_fullscreen(bool fullscreen) override;

  std::string title() const override;
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  PhysicalPosition inner_position() const override;
  PhysicalPosition outer_position() const override;
  bool knows_position() const override;
  double scale_factor() const override;
  bool is_visible() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_fullscreen() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  PhysicalSize min_inner_size() const override;
  std::vector<MonitorArea> monitor_work_areas() const override;
  std::optional<MonitorArea> shown_work_area() const override;
  std::optional<url::Url> url() const override;

  void send_to_page(const std::string& message) override;

  WebKitWebView* web_view() const { return view_; }

 private:
  WebviewWindow(const AppHandle& app, const WindowSpec& spec, std::string ipc_key);

  WindowResult alive() const;
  void deliver(WindowEventKind kind, WindowEvent* out = nullptr);
  void connect_signals();
  // The calling page of a message: what the web view shows now, never what the message says.
  // The parsed URL is kept while the web view reports the same URI text.
  CallingPage shown_page();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static GtkWidget* on_new_window(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  bool ask(const url::Url& target);  // the navigation handler's answer
  bool unreachable(const url::Url& target);  // the unreachable handler's answer: taken elsewhere
  std::string failed_target(const char* uri, const GError* error) const;
  void guard_navigations(const std::vector<std::string>& kept_origins, const std::string& identifier,
                         std::function<void(bool filtered)> then);
  static void on_unfiltered_load(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*, gpointer self);
  static void on_unfiltered_hop(WebKitWebResource*, WebKitURIRequest*, WebKitURIResponse* redirected, gpointer self);
  void decide_unfiltered(const char* uri);
  static gboolean on_guard_question(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                    gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                    gpointer self);

  WeakAppHandle app_;
  std::string label_;
  std::string ipc_key_;
  Size min_size_;  // logical pixels
  std::function<bool(const url::Url&)> on_navigation_;
  std::string redirect_target_;  // the last redirect since the main frame's load started
  GtkWidget* window_ = nullptr;  // null once destroyed
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::string shown_uri_;
  CallingPage shown_page_;
  GdkWindowState state_ = GdkWindowState(0);
  PhysicalPosition last_position_{};
  PhysicalSize last_size_{};
  guint shown_tick_ = 0;  // counts the frames until Shown is told
  int frames_until_shown_ = 0;
  std::function<bool(const url::Url&)> on_unreachable_;
  std::function<void(const url::Url&)> on_page_loaded_;
  bool main_answered_ = false;  // the main frame's current load has had its document's answer
  bool refused_unfiltered_ = false;  // the main frame's current load was refused as its request went out
  std::unique_ptr<LoadStallWatch> stall_watch_;
  std::unique_ptr<PageProcessRecovery> page_process_;
};

}  // namespace platform::gtk
