#include "platform/backend/gtk/webview_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "platform/backend/gtk/downloads.h"
#include "platform/backend/gtk/launch_activation.h"
#include "platform/backend/gtk/load_error.h"
#include "platform/backend/gtk/load_stall.h"
#include "platform/backend/gtk/page_process.h"
#include "platform/backend/gtk/page_message.h"
#include "platform/backend/gtk/reload_keys.h"
#include "platform/backend/gtk/top_frame_filter.h"
#include "platform/backend/gtk/webview_log_target.h"
#include "platform/core/backend_host.h"
#include "platform/core/fatal.h"
#include "platform/core/ipc.h"
#include "platform/core/page_protocol.h"
#include "platform/log/log.h"
#include "platform/scripts/navigation_guard_script.h"

namespace platform::gtk {
namespace {

constexpr const char* kMessageHandler = "trellis";
// The main frame's navigation guard: its script world and that world's own message handler.
constexpr const char* kGuardWorld = "trellis-navigation";
constexpr const char* kGuardHandler = "trellis_navigation";

void add_main_frame_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

GdkPixbuf* pixbuf_of(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != size_t(image.width) * image.height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                int(image.height), int(image.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// One page call's way back: the WebKit reply, answered and released on the UI thread.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PageReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  void answer(const InvokeAnswer& answer) {
    JSCValue* value = jsc_value_new_string(context_, page_reply_text(answer).c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Keeps the release of a PageReply on the UI thread whichever thread drops the last share.
std::shared_ptr<PageReply> ui_owned(PageReply* reply, AppHandle app) {
  return std::shared_ptr<PageReply>(reply, [app](PageReply* r) {
    if (app.on_ui_thread() || !app.run_on_ui_thread([r] { delete r; })) delete r;
  });
}

// WebKit opens a connection to a main-frame target's server while its navigation is decided,
// ahead of the request: to a site the filter or the handler then refuses, that would be a TCP
// connection (and a TLS ClientHello naming the host) all the same. The engine's preconnecting,
// <link rel="preconnect"> of the pages included, is switched off for that reason.
void stop_preconnecting(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0, n = webkit_feature_list_get_length(features); i < n; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "LinkPreconnect") {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

WebviewWindow::WebviewWindow(const AppHandle& app, const WindowSpec& spec, std::string ipc_key)
    : app_(app.weak()), label_(spec.label), ipc_key_(std::move(ipc_key)),
      min_size_(spec.min_inner_size.value_or(Size{})), on_navigation_(spec.on_navigation) {}

std::expected<std::shared_ptr<WebviewWindow>, std::string> WebviewWindow::create(
    const AppHandle& app, WebKitWebContext* context, const WindowSpec& spec,
    const url::Url& first_page, const std::string& ipc_key) {
  std::shared_ptr<WebviewWindow> self(new WebviewWindow(app, spec, ipc_key));
  self->on_unreachable_ = spec.on_unreachable;
  self->on_page_loaded_ = spec.on_page_loaded;

  self->content_ = webkit_user_content_manager_new();
  add_main_frame_script(self->content_, ipc_key_script(ipc_key));
  for (std::string_view text : app.page_scripts()) {
    add_main_frame_script(self->content_, std::string(text));
  }
  for (const std::string& text : spec.init_scripts) add_main_frame_script(self->content_, text);

  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", self->content_, nullptr));
  self->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!self->view_ || !self->window_) return std::unexpected("cannot create the window");
  GtkWindow* window = GTK_WINDOW(self->window_);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, int(std::lround(spec.inner_size.width)),
                              int(std::lround(spec.inner_size.height)));
  if (spec.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = int(std::lround(spec.min_inner_size->width));
    geometry.min_height = int(std::lround(spec.min_inner_size->height));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (GdkPixbuf* icon = pixbuf_of(app.context().default_window_icon)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(self->window_), GTK_WIDGET(self->view_));
  self->connect_signals();
  add_reload_keys(window);
  if (self->on_unreachable_) {
    self->stall_watch_ = std::make_unique<LoadStallWatch>(self->view_, [raw = self.get()](const std::string& uri) {
      if (auto target = url::Url::parse(uri)) raw->unreachable(*target);
    });
  }
  self->page_process_ = std::make_unique<PageProcessRecovery>(self->view_);
  std::string first = first_page.href();
  const bool guarded = self->on_navigation_ && !spec.kept_web_origins.empty();
  if (guarded) {
    // The first page loads once the filter is in place (or could not be made).
    self->guard_navigations(spec.kept_web_origins, app.context().identifier,
                            [weak = std::weak_ptr<WebviewWindow>(self), first](bool filtered) {
                              auto window = weak.lock();
                              if (!window || !window->view_) return;
                              if (!filtered) {
                                g_signal_connect(window->view_, "resource-load-started",
                                                 G_CALLBACK(on_unfiltered_load), window.get());
                              }
                              webkit_web_view_load_uri(window->view_, first.c_str());
                            });
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(self->content_,
                                                                         kMessageHandler, nullptr);
  gtk_widget_show(GTK_WIDGET(self->view_));  // the window itself is shown once its state is restored
  if (!guarded) webkit_web_view_load_uri(self->view_, first.c_str());
  return self;
}

WebviewWindow::~WebviewWindow() {
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

void WebviewWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_new_window), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  std::string signal = fmt::format("script-message-with-reply-received::{}", kMessageHandler);
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_script_message), this);
}

WindowResult WebviewWindow::alive() const {
  if (!window_) return std::unexpected("window destroyed");
  return {};
}

void WebviewWindow::deliver(WindowEventKind kind, WindowEvent* out) {
  auto app = app_.lock();
  if (!app) return;
  auto keep = shared_from_this();
  WindowEvent local(kind);
  deliver_window_event(*app, *this, out ? *out : local);
}

WindowResult WebviewWindow::show() {
  if (auto ok = alive(); !ok) return ok;
  show_for_launch(GTK_WINDOW(window_));
  return {};
}

WindowResult WebviewWindow::hide() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_hide(window_);
  return {};
}

WindowResult WebviewWindow::unminimize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

WindowResult WebviewWindow::set_focus() {
  if (auto ok = alive(); !ok) return ok;
  present_for_launch(GTK_WINDOW(window_));
  return {};
}

WindowResult WebviewWindow::navigate(const url::Url& target) {
  if (auto ok = alive(); !ok) return ok;
  webkit_web_view_load_uri(view_, target.href().c_str());
  return {};
}

WindowResult WebviewWindow::close() {
  if (auto ok = alive(); !ok) return ok;
  WindowEvent event(WindowEventKind::CloseRequested);
  deliver(event.kind(), &event);
  if (!event.close_prevented() && window_) gtk_widget_destroy(window_);
  return {};
}

WindowResult WebviewWindow::maximize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_maximize(GTK_WINDOW(window_));
  return {};
}

WindowResult WebviewWindow::toggle_maximize() {
  if (auto ok = alive(); !ok) return ok;
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) gtk_window_unmaximize(GTK_WINDOW(window_));
  else gtk_window_maximize(GTK_WINDOW(window_));
  return {};
}

WindowResult WebviewWindow::toggle_devtools() {
  if (auto ok = alive(); !ok) return ok;
  return std::unexpected("developer tools are not available in this build");
}

WindowResult WebviewWindow::set_size(PhysicalSize size) {
  if (auto ok = alive(); !ok) return ok;
  int scale = gtk_widget_get_scale_factor(window_);
  gtk_window_resize(GTK_WINDOW(window_), std::max(1, int(size.width) / scale),
                    std::max(1, int(size.height) / scale));
  return {};
}

WindowResult WebviewWindow::set_position(PhysicalPosition position) {
  if (auto ok = alive(); !ok) return ok;
  int scale = gtk_widget_get_scale_factor(window_);
  gtk_window_move(GTK_WINDOW(window_), position.x / scale, position.y / scale);
  return {};
}

WindowResult WebviewWindow::set_decorated(bool decorated) {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_set_decorated(GTK_WINDOW(window_), decorated);
  return {};
}

WindowResult WebviewWindow::set_fullscreen(bool fullscreen) {
  if (auto ok = alive(); !ok) return ok;
  if (fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
  else gtk_window_unfullscreen(GTK_WINDOW(window_));
  return {};
}

std::string WebviewWindow::title() const {
  if (!window_) return {};
  const char* title = gtk_window_get_title(GTK_WINDOW(window_));
  return title ? title : "";
}

PhysicalSize WebviewWindow::inner_size() const {
  if (!window_) return {};
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  int scale = gtk_widget_get_scale_factor(window_);
  return {uint32_t(width * scale), uint32_t(height * scale)};
}

namespace {

// The room that a frame drawn by the compositor (server-side decorations) takes around a window,
// in logical pixels: no protocol says its size, so that of sway's usual one, a 2 px border and a
// 25 px title bar, which sway puts above a new window centred without it: the window needs
// 4 x 52 more room than its inner size. None elsewhere: the window manager's frame on X11 and
// GTK's own on Wayland are known.
GdkRectangle compositor_frame(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  if (display && GDK_IS_WAYLAND_DISPLAY(display) && gdk_wayland_display_prefers_ssd(display)) {
    return {0, 0, 4, 52};
  }
#endif
  (void)display;
  return {};
}

}  // namespace

PhysicalSize WebviewWindow::outer_size() const {
  // On X11 the window manager's frame; on Wayland the surface GTK draws its own frame in, with
  // the margin for its shadow, which is what a compositor places, or the compositor's frame.
  if (!window_) return {};
  GdkWindow* gdk = gtk_widget_get_window(window_);
  GdkRectangle frame{};
  if (gdk) gdk_window_get_frame_extents(gdk, &frame);
  else gtk_window_get_size(GTK_WINDOW(window_), &frame.width, &frame.height);
  const GdkRectangle added = compositor_frame(gtk_widget_get_display(window_));
  int scale = gtk_widget_get_scale_factor(window_);
  return {uint32_t((frame.width + added.width) * scale), uint32_t((frame.height + added.height) * scale)};
}

PhysicalPosition WebviewWindow::inner_position() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk) return outer_position();
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  int scale = gtk_widget_get_scale_factor(window_);
  return {x * scale, y * scale};
}

PhysicalPosition WebviewWindow::outer_position() const {
  if (!window_) return {};
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  int scale = gtk_widget_get_scale_factor(window_);
  return {x * scale, y * scale};
}

bool WebviewWindow::knows_position() const {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
  return !(display && GDK_IS_WAYLAND_DISPLAY(display));
#else
  return true;
#endif
}

double WebviewWindow::scale_factor() const {
  return window_ ? double(gtk_widget_get_scale_factor(window_)) : 1.0;
}

bool WebviewWindow::is_visible() const { return window_ && gtk_widget_get_visible(window_); }

bool WebviewWindow::is_maximized() const {
  return window_ && gtk_window_is_maximized(GTK_WINDOW(window_));
}

bool WebviewWindow::is_minimized() const {
  return window_ && (state_ & GDK_WINDOW_STATE_ICONIFIED);
}

bool WebviewWindow::is_fullscreen() const {
  return window_ && (state_ & GDK_WINDOW_STATE_FULLSCREEN);
}

bool WebviewWindow::is_focused() const { return window_ && gtk_window_is_active(GTK_WINDOW(window_)); }

bool WebviewWindow::is_decorated() const {
  return window_ && gtk_window_get_decorated(GTK_WINDOW(window_));
}

bool WebviewWindow::is_resizable() const {
  return window_ && gtk_window_get_resizable(GTK_WINDOW(window_));
}

PhysicalSize WebviewWindow::min_inner_size() const {
  const double scale = scale_factor();
  return {uint32_t(std::lround(min_size_.width * scale)), uint32_t(std::lround(min_size_.height * scale))};
}

namespace {

MonitorArea work_area_of(GdkMonitor* monitor) {
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  return {{r.x, r.y}, {uint32_t(std::max(0, r.width)), uint32_t(std::max(0, r.height))},
          double(gdk_monitor_get_scale_factor(monitor))};
}

}  // namespace

std::vector<MonitorArea> WebviewWindow::monitor_work_areas() const {
  std::vector<MonitorArea> areas;
  GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
  if (!display) return areas;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == primary) areas.insert(areas.begin(), work_area_of(monitor));
    else areas.push_back(work_area_of(monitor));
  }
  return areas;
}

std::optional<MonitorArea> WebviewWindow::shown_work_area() const {
  GdkWindow* gdk = window_ && gtk_widget_get_mapped(window_) ? gtk_widget_get_window(window_) : nullptr;
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk) : nullptr;
  if (!monitor) return std::nullopt;
  return work_area_of(monitor);
}

std::optional<url::Url> WebviewWindow::url() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (!uri) return std::nullopt;
  auto parsed = url::Url::parse(uri);
  if (!parsed) return std::nullopt;
  return *parsed;
}

void WebviewWindow::send_to_page(const std::string& message) {
  if (!view_) return;
  std::string script =
      fmt::format("if (window.__TRELLIS_INTERNALS__) {}({});", kPageReceiveFunction, message);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

gboolean WebviewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  WindowEvent event(WindowEventKind::CloseRequested);
  self->deliver(event.kind(), &event);
  return event.close_prevented() ? TRUE : FALSE;  // FALSE: GTK destroys the window
}

void WebviewWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  g_signal_handlers_disconnect_by_data(self->view_, self);
  self->stall_watch_.reset();
  self->page_process_.reset();
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->deliver(WindowEventKind::Destroyed);
}

gboolean WebviewWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WebviewWindow*>(data)->deliver(WindowEventKind::Focused);
  return FALSE;
}

gboolean WebviewWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WebviewWindow*>(data)->deliver(WindowEventKind::Unfocused);
  return FALSE;
}

gboolean WebviewWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  PhysicalPosition position = self->outer_position();
  PhysicalSize size = self->inner_size();
  bool moved = position.x != self->last_position_.x || position.y != self->last_position_.y;
  bool resized = size.width != self->last_size_.width || size.height != self->last_size_.height;
  self->last_position_ = position;
  self->last_size_ = size;
  if (moved) self->deliver(WindowEventKind::Moved);
  if (resized && self->window_) self->deliver(WindowEventKind::Resized);
  return FALSE;
}

namespace {

// Whether a Wayland compositor has yet to draw a frame of the window: it says which output shows
// a window before it draws the window there, and a frame is complete once it has been drawn.
bool awaits_drawn_frame(GtkWidget* widget, GdkFrameClock* clock) {
#ifdef GDK_WINDOWING_WAYLAND
  if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget))) return false;
  for (gint64 frame = gdk_frame_clock_get_frame_counter(clock); frame >= gdk_frame_clock_get_history_start(clock);
       --frame) {
    GdkFrameTimings* timings = gdk_frame_clock_get_timings(clock, frame);
    if (timings && gdk_frame_timings_get_complete(timings)) return false;
  }
  return true;
#else
  (void)widget;
  (void)clock;
  return false;
#endif
}

}  // namespace

gboolean WebviewWindow::on_map(GtkWidget* widget, GdkEvent*, gpointer data) {
  // Shown is told a few frames later: by then the window manager has framed the window, and a
  // Wayland compositor, which says only once it draws the window which output shows it, has
  // drawn a frame of it (or 120 more frames have passed, a compositor that never says so).
  auto* self = static_cast<WebviewWindow*>(data);
  if (self->shown_tick_) gtk_widget_remove_tick_callback(widget, self->shown_tick_);
  self->frames_until_shown_ = 3;
  self->shown_tick_ = gtk_widget_add_tick_callback(
      widget,
      [](GtkWidget* widget, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* self = static_cast<WebviewWindow*>(data);
        if (--self->frames_until_shown_ > 0) return G_SOURCE_CONTINUE;
        if (self->frames_until_shown_ > -120 && awaits_drawn_frame(widget, clock)) return G_SOURCE_CONTINUE;
        self->shown_tick_ = 0;
        self->deliver(WindowEventKind::Shown);
        return G_SOURCE_REMOVE;
      },
      self, nullptr);
  return FALSE;
}

gboolean WebviewWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  self->state_ = event->new_window_state;
  if (event->changed_mask & event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) {
    self->deliver(WindowEventKind::Minimized);
  }
  return FALSE;
}

// WebKitGTK's navigation-action decision does not say which frame navigates, and a web-process
// extension sees no frame navigation either (only each request, without its frame). WebKit does
// tell the main frame apart where a target is answered: the main document's response
// (is_main_frame_main_resource) and the main frame's load failure. So a target that WebKit
// fetches or builds itself (web addresses, data:, blob:) goes ahead here in every frame and is
// judged there for the main frame alone, on the UI thread. With the origins the handler keeps
// named, a web target of another origin does not get that far (see guard_navigations): the page's
// own link clicks and form submissions are asked about before they start, and the filter refuses
// any other main-frame document of such an origin before its request, so the answer and failure
// decisions remain for data:, blob: and what those two miss. The filter refuses a load that has
// started, though, and a started main-frame load stops the shown page's requests in flight: a
// scripted navigation to another web site (location, form.submit(), a meta refresh, a redirect, a
// frame's link to the top window) still cuts the page's open requests once, for the moment the
// filter takes. Every other target (mail, telephone, about:, local pages, unknown schemes) gets
// no response and is judged before it starts, as are frames' targets of those schemes, which
// WebKitGTK cannot set apart; deciding them at the load failure instead would stop the shown
// page's requests for every mail link.
namespace {

bool judged_when_answered(const url::Url& target) {
  const std::string& scheme = target.scheme();
  return scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob";
}

}  // namespace

gboolean WebviewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  const bool main_answer = type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
                           webkit_response_policy_decision_is_main_frame_main_resource(
                               WEBKIT_RESPONSE_POLICY_DECISION(decision));
  if (main_answer) self->main_answered_ = true;
  if (!self->on_navigation_) return FALSE;
  if (main_answer && self->refused_unfiltered_) {  // handed over already, as its request went out
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const char* uri = nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (webkit_navigation_action_is_redirect(action)) self->redirect_target_ = uri ? uri : "";
  } else if (main_answer) {
    uri = webkit_uri_request_get_uri(
        webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision)));
  } else {
    return FALSE;
  }
  auto target = url::Url::parse(uri ? uri : "");
  bool at_answer = type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE;
  // A target our parser cannot read never loads; one judged at the other moment goes on.
  if (target && judged_when_answered(*target) != at_answer) return FALSE;
  if (target && self->ask(*target)) {
    // A server there that cannot serve for now is treated as one that cannot be reached.
    if (at_answer && is_unavailable_answer(decision) && self->unreachable(*target)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // A file is saved rather than shown in the page's place; WebKit handles any other answer.
    if (at_answer) return download_instead_of_showing(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Every request of the page for a new window comes here, from any frame: a link, area or form
// aimed at "_blank" or at a window that does not exist, window.open. None opens a window: the
// handler decides the target (another site goes to the system's handler before any request,
// a POST form's without its body), and a target it keeps loads in this window, a form's with
// its body. The page's own requests go on either way. A blank new window (window.open() with no
// address, "about:" targets) is refused without asking: loaded here it would blank the page.
GtkWidget* WebviewWindow::on_new_window(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  if (!self->on_navigation_) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  auto target = url::Url::parse(uri ? uri : "");
  if (!target || target->scheme() == "about") return nullptr;
  if (self->ask(*target) && self->view_) webkit_web_view_load_request(self->view_, request);
  return nullptr;
}

gboolean WebviewWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent event, char* uri, GError* error,
                                       gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  // A load cancelled or stopped by a decision was judged or replaced by another navigation.
  if (!self->on_navigation_ || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  auto target = url::Url::parse(self->failed_target(uri, error));
  if (!target || !judged_when_answered(*target)) return FALSE;
  // The load failed on the network, before its page committed or in its body: the window's
  // handler may take the window elsewhere. A certificate is never accepted against the engine's
  // verdict; the failure is logged.
  if (self->on_unreachable_ && is_network_failure(error)) {
    if (error->domain == G_TLS_ERROR) {
      HLOG_WARN(kWebviewLogTarget, "TLS failed for {}: {}", target->origin(), error->message);
    }
    if (self->unreachable(*target)) return TRUE;
  }
  // A committed page already passed. Refused: the window stays on its page, without WebKit's
  // error page.
  if (event == WEBKIT_LOAD_COMMITTED) return FALSE;
  return self->ask(*target) ? FALSE : TRUE;
}

// A main-frame load that the filter refused at a redirect hop fails under its first address;
// the hop's own target is the last redirect decided since the load started. (WebKitGTK does not
// say whose redirect a navigation action is: a frame's redirect decided between the main
// frame's last hop and its failure would be taken instead.)
std::string WebviewWindow::failed_target(const char* uri, const GError* error) const {
  constexpr int kBlockedByContentFilter = 104;  // WebKit's policy error, not named by WebKitGTK 2.50
  if (error->domain == WEBKIT_POLICY_ERROR && error->code == kBlockedByContentFilter && !redirect_target_.empty()) {
    return redirect_target_;
  }
  return uri ? uri : "";
}

// The guard keeps the engine from ever requesting another web origin's document in the main
// frame: the page's own link clicks and form submissions are asked about by the main frame's
// script before they start (a refused one leaves the page as it was), and the filter refuses
// the documents that a script, a redirect or a frame sends the main frame to before their
// request (without a filter, see on_unfiltered_load). The guard's channel lives in a script
// world that only its own script runs in, in the main frame alone, so neither a page script nor
// a frame can reach it.
void WebviewWindow::guard_navigations(const std::vector<std::string>& kept_origins,
                                      const std::string& identifier, std::function<void(bool filtered)> then) {
  std::string source = fmt::format("{}({});", navigation_guard_script(), nlohmann::json(kept_origins).dump());
  WebKitUserScript* script =
      webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kGuardWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  std::string signal = fmt::format("script-message-with-reply-received::{}", kGuardHandler);
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_guard_question), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kGuardHandler, kGuardWorld);

  std::unique_ptr<char, decltype(&g_free)> folder(
      g_build_filename(g_get_user_cache_dir(), identifier.c_str(), "content-filters", nullptr), &g_free);
  install_top_frame_filter(content_, folder.get(), top_frame_filter_rules(kept_origins), std::move(then));
  stop_preconnecting(view_);
}

// Without the filter, the main frame's web targets are decided as their request goes out, and
// again at each redirect hop, not when they answer, which a site may never do; the request may
// be under way by then. A refused load is stopped, and the window stays on its page; should its
// answer still come, it is refused without asking again. (The main resource belongs to the web
// view, which ends with the window, so its hops never outlive it.)
void WebviewWindow::on_unfiltered_load(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                                       gpointer data) {
  if (resource != webkit_web_view_get_main_resource(view)) return;
  g_signal_connect(resource, "sent-request", G_CALLBACK(on_unfiltered_hop), data);
  static_cast<WebviewWindow*>(data)->decide_unfiltered(webkit_uri_request_get_uri(request));
}

void WebviewWindow::on_unfiltered_hop(WebKitWebResource*, WebKitURIRequest* request, WebKitURIResponse* redirected,
                                      gpointer data) {
  if (redirected) static_cast<WebviewWindow*>(data)->decide_unfiltered(webkit_uri_request_get_uri(request));
}

void WebviewWindow::decide_unfiltered(const char* uri) {
  auto target = url::Url::parse(uri ? uri : "");
  if (view_ && target && judged_when_answered(*target) && !ask(*target)) {
    refused_unfiltered_ = true;
    webkit_web_view_stop_loading(view_);
  }
}

gboolean WebviewWindow::on_guard_question(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  std::unique_ptr<char, decltype(&g_free)> text(
      jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr, &g_free);
  auto target = url::Url::parse(text ? text.get() : "");
  bool allowed = target && self->view_ && self->ask(*target);
  JSCValue* answer = jsc_value_new_boolean(jsc_value_get_context(value), allowed);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

bool WebviewWindow::unreachable(const url::Url& target) {
  bool taken = false;
  if (on_unreachable_) call_guarded_on_ui([&] { taken = on_unreachable_(target); });
  return taken;
}

bool WebviewWindow::ask(const url::Url& target) {
  bool allow = false;
  call_guarded_on_ui([&] { allow = on_navigation_(target); });
  return allow;
}

// The view's load events are the main frame's. A committed page is a loaded one only when its
// document answered during this load: the engine's error page after a failed load commits under
// the failed address too, with no answer.
void WebviewWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->redirect_target_.clear();
    self->main_answered_ = false;
    self->refused_unfiltered_ = false;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (auto app = self->app_.lock()) page_changed(*app, self->label_);
  if (!std::exchange(self->main_answered_, false) || !self->on_page_loaded_) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (auto page = url::Url::parse(uri ? uri : "")) call_guarded_on_ui([&] { self->on_page_loaded_(*page); });
}

CallingPage WebviewWindow::shown_page() {
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri) return {};
  if (uri != shown_uri_) {
    shown_uri_ = uri;
    auto url = url::Url::parse(uri);
    shown_page_ = url ? calling_page(*url) : CallingPage{};
  }
  return shown_page_;
}

gboolean WebviewWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebviewWindow*>(data);
  auto app = self->app_.lock();
  if (!app || !self->view_) {
    webkit_script_message_reply_return_error_message(reply, "window destroyed");
    return TRUE;
  }
  auto message = read_page_message(value, self->ipc_key_);
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, message.error().c_str());
    return TRUE;
  }

  CallingPage page = self->shown_page();
  auto way_back = ui_owned(new PageReply(reply, jsc_value_get_context(value)), *app);
  AppHandle handle = *app;
  auto responder = std::make_shared<InvokeResponder>([way_back, handle](InvokeAnswer answer) {
    if (handle.on_ui_thread()) way_back->answer(answer);
    else handle.run_on_ui_thread([way_back, answer = std::move(answer)] { way_back->answer(answer); });
  });
  invoke(InvokeCall{std::move(message->command), std::move(message->payload), self->label_,
                    self->label_, std::move(page), handle, std::move(responder), {}});
  return TRUE;
}

}  // namespace platform::gtk
