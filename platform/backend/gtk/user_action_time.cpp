/*
 * Keeps one current time that nested scopes replace and put back, so scopes must end in reverse
 * order.
 */
#include "platform/backend/gtk/user_action_time.h"

namespace platform::gtk {
namespace {

guint32 current_time = GDK_CURRENT_TIME;  // UI thread only

}  // namespace

guint32 user_action_time() { return current_time; }

UserActionScope::UserActionScope(guint32 time) : previous_(current_time) { current_time = time; }

UserActionScope::~UserActionScope() { current_time = previous_; }

}  // namespace platform::gtk
