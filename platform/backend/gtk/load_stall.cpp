/*
 * Reports a page load that has gone quiet, driven by the view's signals and one GLib timer. A load
 * start arms the timer, signs of progress only move a timestamp, and the timer compares that
 * timestamp with the limit when it fires. The end of the load or of its main document stops the
 * watch. All of it shares the same unguarded fields, so it belongs on one thread.
 */
#include "platform/backend/gtk/load_stall.h"

#include <utility>

#include "platform/url/url.h"

namespace platform::gtk {
namespace {

constexpr gint64 kMicroseconds = 1000000;

// A null or unparsable address gives an empty string, so two of them compare as the same origin.
std::string origin_of(const char* uri) {
  auto url = url::Url::parse(uri ? uri : "");
  return url ? url->origin() : std::string();
}

}  // namespace

LoadStallWatch::LoadStallWatch(WebKitWebView* view, std::function<void(const std::string&)> on_stalled)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), on_stalled_(std::move(on_stalled)) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(on_progress), this);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(on_resource_started), this);
}

// The handlers and the timer carry a bare pointer to this object, so they must go before it does;
// the view's reference is dropped last because disconnecting needs the view.
LoadStallWatch::~LoadStallWatch() {
  stop();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

// Also runs when a new load replaces a watched one: the old document is let go, and arm replaces
// the old timer.
void LoadStallWatch::start() {
  forget_document();
  watching_ = true;
  committed_ = false;
  progressed();
  arm(kStallSeconds);
}

void LoadStallWatch::stop() {
  watching_ = false;
  forget_document();
  if (timer_) g_source_remove(std::exchange(timer_, 0));
}

void LoadStallWatch::progressed() { last_progress_ = g_get_monotonic_time(); }

void LoadStallWatch::arm(guint seconds) {
  if (timer_) g_source_remove(timer_);
  timer_ = g_timeout_add_seconds(seconds, on_timer, this);
}

// Disconnects before dropping the reference, since the resource may live on elsewhere and would
// still call back with this pointer.
void LoadStallWatch::forget_document() {
  if (!document_) return;
  g_signal_handlers_disconnect_by_data(document_, this);
  g_clear_object(&document_);
}

// A failed load ends with FINISHED as well.
void LoadStallWatch::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<LoadStallWatch*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->start();
      break;
    case WEBKIT_LOAD_REDIRECTED:
      self->progressed();
      break;
    case WEBKIT_LOAD_COMMITTED:
      self->committed_ = true;
      // Updated only at commit, so until then it names the page still on show, which on_timer
      // compares with.
      self->shown_origin_ = origin_of(webkit_web_view_get_uri(view));
      self->progressed();
      break;
    case WEBKIT_LOAD_FINISHED:
      self->stop();
      break;
  }
}

void LoadStallWatch::on_progress(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<LoadStallWatch*>(data);
  if (self->watching_) self->progressed();
}

void LoadStallWatch::on_resource_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                                         gpointer data) {
  auto* self = static_cast<LoadStallWatch*>(data);
  // Subresources pass through this signal too; only the main one may end the watch.
  if (!self->watching_ || resource != webkit_web_view_get_main_resource(view)) return;
  self->forget_document();
  self->document_ = WEBKIT_WEB_RESOURCE(g_object_ref(resource));
  g_signal_connect(resource, "finished", G_CALLBACK(on_document_complete), self);
}

// The page's own subresources may still be loading; the page works.
void LoadStallWatch::on_document_complete(WebKitWebResource*, gpointer data) {
  static_cast<LoadStallWatch*>(data)->stop();
}

gboolean LoadStallWatch::on_timer(gpointer data) {
  auto* self = static_cast<LoadStallWatch*>(data);
  // The source ends with this call on each path, so its id must not stay behind for stop or arm to
  // remove.
  self->timer_ = 0;
  if (!self->watching_) return G_SOURCE_REMOVE;
  const gint64 left = kStallSeconds * kMicroseconds - (g_get_monotonic_time() - self->last_progress_);
  if (left > 0) {
    // Sleeps just for the rest, rounded up: progress 11.5 seconds ago leaves 18.5, so 19. Rounding
    // down would turn the last fraction into a zero wait that fires over and over.
    self->arm(guint((left + kMicroseconds - 1) / kMicroseconds));
    return G_SOURCE_REMOVE;
  }
  // The view tells a load that the page started only once it commits; its document knows earlier.
  const char* uri = self->document_ ? webkit_web_resource_get_uri(self->document_) : webkit_web_view_get_uri(self->view_);
  if (!self->committed_ && origin_of(uri) == self->shown_origin_) {
    self->arm(kStallSeconds);  // the shown page stays up and running
    return G_SOURCE_REMOVE;
  }
  // Copied before stop, which drops the document that may own the string.
  std::string target = uri ? uri : "";
  self->stop();
  // Called after stop, so a load that the handler starts gets a watch that nothing here cancels.
  self->on_stalled_(target);
  return G_SOURCE_REMOVE;
}

}  // namespace platform::gtk
