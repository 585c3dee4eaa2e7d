/*
 * Runs a GLib main loop and feeds it functions posted from any thread. post fills a queue under
 * the mutex and schedules a single GLib source; drain answers it by taking the whole queue and
 * calling the functions in order. quit records an exit code and stops the loop, after which run
 * drops what is still queued, makes later posts fail and returns the code.
 */
#include "platform/backend/gtk/gtk_event_loop.h"

#include <csignal>
#include <utility>
#include <vector>

#include <glib-unix.h>

#include "platform/core/fatal.h"

namespace platform::gtk {

GtkEventLoop::GtkEventLoop()
    : ui_thread_(std::this_thread::get_id()), loop_(g_main_loop_new(nullptr, FALSE)) {}

GtkEventLoop::~GtkEventLoop() { g_main_loop_unref(loop_); }

int GtkEventLoop::run(std::function<void()> on_ready) {
  {
    std::lock_guard lock(mutex_);
    // A quit before the loop runs would be lost on GLib, so its recorded code is honoured here.
    if (exit_code_) {
      ended_ = true;
      return *exit_code_;
    }
  }
  post([on_ready = std::move(on_ready)] { on_ready(); });
  // A session's end, a kill or a closed terminal ends the loop like an ordinary exit with code
  // 0, so the app cleans up as it does after its own quit.
  std::vector<guint> exit_signals;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    exit_signals.push_back(g_unix_signal_add(number, on_exit_signal, this));
  }
  g_main_loop_run(loop_);
  for (guint source : exit_signals) g_source_remove(source);

  // Declared before the lock so that it is destroyed after the unlock: a dropped function's
  // destructor may then call post without deadlocking.
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  ended_ = true;
  dropped.swap(queue_);
  if (scheduled_) g_source_remove(std::exchange(scheduled_, 0));
  return exit_code_.value_or(0);
}

void GtkEventLoop::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    // The first code wins: after quit(3), a SIGTERM's quit(0) still leaves 3.
    if (!exit_code_) exit_code_ = code;
  }
  g_main_loop_quit(loop_);
}

bool GtkEventLoop::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  queue_.push_back(std::move(fn));
  // One pending source serves the whole queue; its id is nonzero until drain or run clears it.
  if (!scheduled_) scheduled_ = g_idle_add_full(G_PRIORITY_DEFAULT, drain, this, nullptr);
  return true;
}

bool GtkEventLoop::is_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

gboolean GtkEventLoop::on_exit_signal(gpointer data) {
  static_cast<GtkEventLoop*>(data)->quit(0);
  // The source stays installed because run removes it by id afterwards.
  return G_SOURCE_CONTINUE;
}

gboolean GtkEventLoop::drain(gpointer data) {
  auto* self = static_cast<GtkEventLoop*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    // Swapping lets the functions run without the mutex, so they may post again; such posts go to
    // a new batch with its own source.
    batch.swap(self->queue_);
    self->scheduled_ = 0;
  }
  for (auto& fn : batch) {
    call_guarded_on_ui(fn);
    // Once a function has quit the loop, the rest of the batch is discarded.
    if (!g_main_loop_is_running(self->loop_)) break;
  }
  return G_SOURCE_REMOVE;
}

}  // namespace platform::gtk
