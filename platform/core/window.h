// Windows with one webview each (the webview has the window's label). `Window` is implemented
// by each backend; its methods are called on the UI thread only (from a task, go through
// AppHandle::run_on_ui_thread_sync). Window events reach the facilities and then the app's
// window-event listeners, on the UI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.h"

namespace platform {

class AppHandle;

struct Size {  // logical pixels
  double width = 0;
  double height = 0;
};
struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// Whole logical pixels: the desktop's layout, which every monitor shares whatever its scale.
struct LogicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
struct LogicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// The part of a monitor that windows may use (without panels and docks), in logical pixels,
// and the monitor's scale: the physical pixels that one logical pixel takes on it.
struct MonitorArea {
  LogicalPosition position;
  LogicalSize size;
  double scale = 1;
  friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};

struct WindowSpec {
  std::string label;
  // An app-relative path served as local content ("index.html") or an absolute URL.
  std::string url;
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  // Main frame only, at document start, after the app's page_scripts.
  std::vector<std::string> init_scripts;
  // Called on the UI thread for each navigation of the main frame with the parsed target before
  // it replaces the shown page (targets that do not parse are cancelled without asking); false
  // cancels. The GTK backend asks about web, data: and blob: targets once the main document
  // answers or its load fails (false at a failure: no error page; a failure on the network only
  // when on_unreachable does not take the window), and never for frames inside the
  // page (see also kept_web_origins); targets of other schemes it asks about before they start,
  // frames' ones too. A question is therefore no sign that a page loads in the main frame (see
  // on_page_loaded). A request of the page for a new window, from any frame, opens none: its
  // target is asked about before any request, and one kept loads in the main frame. Empty: all
  // allowed (and new-window requests open nothing).
  std::function<bool(const url::Url&)> on_navigation;
  // Called on the UI thread when the main frame starts to show a page that it loaded (the page's
  // document answered and replaces the shown one), with the page's URL. Never for frames inside
  // the page, for a load that fails, or for the engine's error page shown after one.
  std::function<void(const url::Url&)> on_page_loaded;
  // The web origins ("scheme://host[:port]") that on_navigation keeps in the window. When set,
  // the GTK backend asks about the main frame's web targets of every other origin before any
  // request: the page's link clicks and form submissions (and __TRELLIS__.navigate) are asked
  // about by the main frame's script and never start when refused, and a main-frame document of
  // such an origin that a script, a redirect or a frame starts is refused by the engine before
  // its request and asked about at its load failure.
  std::vector<std::string> kept_web_origins;
  // Called on the UI thread when a main-frame load of a web target fails on the network, before
  // or after its page committed (the name does not resolve, the connection cannot be made, times
  // out, is closed or reset, TLS fails, a proxy fails, the answer breaks the protocol; never for a
  // decision, the filter's or a newer navigation's), with the target; also when its document
  // answers 502, 503 or 504, and when it stalls: 30 s without progress while the window has no
  // working page (the GTK backend's load_stall.h). True: the handler takes the window elsewhere
  // and neither the engine's error page nor the answer is shown. Empty: the error page.
  std::function<bool(const url::Url&)> on_unreachable;
};

using WindowResult = std::expected<void, std::string>;

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual WindowResult show() = 0;
  virtual WindowResult hide() = 0;
  virtual WindowResult unminimize() = 0;
  virtual WindowResult set_focus() = 0;
  virtual WindowResult navigate(const url::Url& target) = 0;
  // A close request, as if the user asked: listeners may prevent it; otherwise the window is
  // destroyed.
  virtual WindowResult close() = 0;
  virtual WindowResult maximize() = 0;
  virtual WindowResult toggle_maximize() = 0;
  virtual WindowResult toggle_devtools() = 0;
  virtual WindowResult set_size(PhysicalSize size) = 0;           // inner size
  virtual WindowResult set_position(PhysicalPosition position) = 0;  // outer position
  virtual WindowResult set_decorated(bool decorated) = 0;
  virtual WindowResult set_fullscreen(bool fullscreen) = 0;

  virtual std::string title() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  // With the frame: the window manager's, or GTK's own on Wayland; where the compositor draws
  // the frame (server-side decorations) and does not say its size, the room a usual one takes.
  virtual PhysicalSize outer_size() const = 0;
  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  // Whether the window's position can be read and set; a Wayland client can do neither, and its
  // outer_position() is then made up.
  virtual bool knows_position() const = 0;
  // The window's scale: its physical sizes and positions (read or set) are its logical ones
  // times this. Before the window is shown, the first monitor's.
  virtual double scale_factor() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  // The smallest inner size the window takes (0 x 0 when it has none).
  virtual PhysicalSize min_inner_size() const = 0;
  // The work areas of the connected monitors, the primary monitor's first.
  virtual std::vector<MonitorArea> monitor_work_areas() const = 0;
  // The work area of the monitor the window is shown on (the one that holds most of it, or on
  // Wayland the one the compositor names); none while it is not on screen.
  virtual std::optional<MonitorArea> shown_work_area() const = 0;
  // The main frame's current URL, when one is loaded.
  virtual std::optional<url::Url> url() const = 0;

  // Hands one message (JSON text, see page_protocol.h) to the core script of the page in the
  // main frame; dropped when no page is there.
  virtual void send_to_page(const std::string& message) = 0;
};

// Shown: the window came on screen (again), with its frame and its monitor known. Minimized:
// the window was just minimized; its size, position and maximized state are still those it had.
enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized, Shown, Minimized };

// The event a page of a window listens to (core event commands) to learn of the window's close
// requests, payload null. While a page of the window listens, a close request keeps the window
// open and the page decides what follows.
inline constexpr std::string_view kCloseRequestedEvent = "trellis://close-requested";

class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  // Only meaningful for CloseRequested: the window stays.
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

using WindowEventListener = std::function<void(AppHandle&, Window&, WindowEvent&)>;

}  // namespace platform
