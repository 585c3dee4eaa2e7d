// The event time of the user's action that the UI thread is handling (a click in the tray's
// menu), so that a window presented in answer carries the click's own time to the window
// manager's focus-stealing prevention; GDK_CURRENT_TIME outside such an action.
#pragma once

#include <gtk/gtk.h>

namespace platform::gtk {

// UI thread.
guint32 user_action_time();

// UI thread: makes `time` the user's action time for the scope's life.
class UserActionScope {
 public:
  explicit UserActionScope(guint32 time);
  ~UserActionScope();
  UserActionScope(const UserActionScope&) = delete;
  UserActionScope& operator=(const UserActionScope&) = delete;

 private:
  guint32 previous_;
};

}  // namespace platform::gtk
