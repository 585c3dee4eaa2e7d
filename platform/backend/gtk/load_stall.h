// Watches the main frame's loads for a server that stops sending. A load that leaves the window
// without a working page and makes no progress for 30 seconds is reported as stalled, once: a
// load whose page has committed (it replaced the shown one) while its document is still on its
// way, and a load not committed yet while the page shown is of another origin (the start page
// handing over). A page of the same origin stays up and running while its next page is on its
// way, however long that takes. Progress is a redirect hop, the commit, and data arriving for the
// page (the view's estimated progress); the watch ends once the main document is complete (a
// subresource that hangs is no stall), or when its load fails or another replaces it.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace platform::gtk {

class LoadStallWatch {
 public:
  static constexpr gint64 kStallSeconds = 30;

  // UI thread. `on_stalled` gets the address of the stalled load.
  LoadStallWatch(WebKitWebView* view, std::function<void(const std::string& uri)> on_stalled);
  ~LoadStallWatch();
  LoadStallWatch(const LoadStallWatch&) = delete;
  LoadStallWatch& operator=(const LoadStallWatch&) = delete;

 private:
  void start();
  void stop();
  void progressed();
  void arm(guint seconds);
  void forget_document();

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer self);
  static void on_progress(GObject*, GParamSpec*, gpointer self);
  static void on_resource_started(WebKitWebView*, WebKitWebResource*, WebKitURIRequest*, gpointer self);
  static void on_document_complete(WebKitWebResource*, gpointer self);
  static gboolean on_timer(gpointer self);

  WebKitWebView* view_;  // a reference of its own
  std::function<void(const std::string&)> on_stalled_;
  WebKitWebResource* document_ = nullptr;  // the main document of the watched load, referenced
  bool watching_ = false;
  bool committed_ = false;  // the watched load's page replaced the shown one
  std::string shown_origin_;  // of the last page that committed
  gint64 last_progress_ = 0;  // monotonic microseconds
  guint timer_ = 0;
};

}  // namespace platform::gtk
