/*
 * Reloads a web view after its page process ends, driven by two signals of the view and one timer.
 * on_terminated either reloads at once or sets the timer, whose callback does the reload; a load
 * that starts first removes the timer. `wait_` is nonzero just while a timer is pending, and each
 * path that ends the timer must zero it.
 */
#include "platform/backend/gtk/page_process.h"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/backend/gtk/webview_log_target.h"
#include "platform/log/log.h"

namespace platform::gtk {
namespace {

std::string_view reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "ended by the program";
  }
  // Reached for a value outside the enumerators above.
  return "unknown reason";
}

}  // namespace

PageProcessRecovery::PageProcessRecovery(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

PageProcessRecovery::~PageProcessRecovery() {
  // The timer and both handlers carry a raw `this`, and the view may outlive this object, so they
  // go before the reference is dropped.
  if (wait_) g_source_remove(wait_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

void PageProcessRecovery::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
  auto* self = static_cast<PageProcessRecovery*>(data);
  const gint64 now = g_get_monotonic_time();
  // Ends at 100 s, 130 s and 200 s: the second comes 30 s after the first and waits, the third
  // comes 70 s after the second and reloads at once.
  const bool quick = self->last_end_ != 0 && now - self->last_end_ < kQuickSeconds * G_USEC_PER_SEC;
  self->last_end_ = now;
  HLOG_WARN(kWebviewLogTarget, "the page process ended ({}); the page loads again {}", reason_text(reason),
            quick ? fmt::format("in {} s", kWaitSeconds) : "now");
  if (self->wait_) g_source_remove(std::exchange(self->wait_, 0));
  if (quick) self->wait_ = g_timeout_add_seconds(kWaitSeconds, on_wait_over, self);
  else webkit_web_view_reload(view);
}

void PageProcessRecovery::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<PageProcessRecovery*>(data);
  if (event == WEBKIT_LOAD_STARTED && self->wait_) g_source_remove(std::exchange(self->wait_, 0));
}

gboolean PageProcessRecovery::on_wait_over(gpointer data) {
  auto* self = static_cast<PageProcessRecovery*>(data);
  // Zeroed before the reload, because this source ends by its return value and on_load_changed
  // would otherwise remove it a second time.
  self->wait_ = 0;
  webkit_web_view_reload(self->view_);
  return G_SOURCE_REMOVE;
}

}  // namespace platform::gtk
