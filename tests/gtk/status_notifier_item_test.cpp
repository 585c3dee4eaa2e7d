// How an entry of a StatusNotifier watcher's item list is matched against the item that this
// process registered: every form that watchers use, compared with both the registering
// connection's unique name and the registered path.
#include <gtest/gtest.h>

#include "platform/backend/gtk/status_notifier_watcher.h"

namespace {

constexpr const char* kSelf = ":1.16";
constexpr const char* kPath = "/org/ayatana/NotificationItem/halvoran_tray";

TEST(StatusNotifierItemForms, EveryWatchersFormOfOurItemAndNoOther) {
  struct Case {
    const char* listed;
    bool ours;
  };
  const Case cases[] = {
      // unique name and path, joined directly (KDE, xfce4-panel, waybar, lxqt-panel)
      {":1.16/org/ayatana/NotificationItem/halvoran_tray", true},
      // joined by '@' (GNOME's AppIndicator extension)
      {":1.16@/org/ayatana/NotificationItem/halvoran_tray", true},
      // the unique name alone
      {":1.16", true},
      // another connection, with each joining
      {":1.160/org/ayatana/NotificationItem/halvoran_tray", false},
      {":1.1@/org/ayatana/NotificationItem/halvoran_tray", false},
      {":1.17", false},
      {":1.160", false},
      // a bus name that this connection does not go by
      {"org.kde.StatusNotifierItem-4242-1/StatusNotifierItem", false},
      {"org.kde.StatusNotifierItem-4242-1", false},
      // another path on this connection
      {":1.16/StatusNotifierItem", false},
      {":1.16@/StatusNotifierItem", false},
      {":1.16/org/ayatana/NotificationItem/halvoran_tray/Menu", false},
      {":1.16/org/ayatana/NotificationItem/halvoran", false},
      {":1.16@", false},
      {":1.16@@/org/ayatana/NotificationItem/halvoran_tray", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::gtk::names_item(c.listed, kSelf, kPath), c.ours) << c.listed;
  }
  // A connection without a unique name registered nothing.
  EXPECT_FALSE(platform::gtk::names_item("", "", kPath));
  EXPECT_FALSE(platform::gtk::names_item(kPath, "", kPath));
}

}  // namespace
