// The GLib main loop on the UI thread (the thread that created it). Work posted from any thread
// is queued and run in order on the UI thread; what is still queued when the loop ends is
// destroyed without running. While it runs, SIGTERM, SIGINT and SIGHUP end it as quit(0) does.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <glib.h>

#include "platform/core/backend.h"

namespace platform::gtk {

class GtkEventLoop final : public EventLoop {
 public:
  GtkEventLoop();
  ~GtkEventLoop() override;

  int run(std::function<void()> on_ready) override;
  void quit(int code) override;
  bool post(std::function<void()> fn) override;
  bool is_ui_thread() const override;

 private:
  static gboolean drain(gpointer self);
  static gboolean on_exit_signal(gpointer self);

  std::thread::id ui_thread_;
  GMainLoop* loop_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  guint scheduled_ = 0;  // the idle source that drains the queue
  bool ended_ = false;
  std::optional<int> exit_code_;
};

}  // namespace platform::gtk
