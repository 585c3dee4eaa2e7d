// Brings the page back when the web view's page process ends (the kernel's out-of-memory killer,
// a graphics driver fault, an engine crash): the end is logged at warning level with its reason,
// and the page shown (the start page when it was the start page) loads again at once. An end
// within a minute of the one before waits 10 seconds before that load, each time, so a page that
// brings its process down is not loaded over and over. A load started meanwhile takes the
// waiting one's place.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

class PageProcessRecovery {
 public:
  static constexpr gint64 kQuickSeconds = 60;  // an end this soon after the one before waits
  static constexpr guint kWaitSeconds = 10;

  // UI thread.
  explicit PageProcessRecovery(WebKitWebView* view);
  ~PageProcessRecovery();
  PageProcessRecovery(const PageProcessRecovery&) = delete;
  PageProcessRecovery& operator=(const PageProcessRecovery&) = delete;

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_wait_over(gpointer self);

  WebKitWebView* view_;  // a reference of its own
  gint64 last_end_ = 0;  // monotonic microseconds; 0: none yet
  guint wait_ = 0;
};

}  // namespace platform::gtk
