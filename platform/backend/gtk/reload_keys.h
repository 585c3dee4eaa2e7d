// A browser's reload keys in a window holding a web view: F5 and Ctrl+R reload the view's page,
// Shift+F5 and Ctrl+Shift+R reload it bypassing the cache. WebKit hands the window back only the
// key presses that the page did not cancel, so a page that takes these keys for itself keeps them.
// Letters are read as the key's Latin letter, so Ctrl+R works in a Cyrillic layout as well.
#pragma once

#include <gtk/gtk.h>

namespace platform::gtk {

enum class ReloadKey { none, reload, bypass_cache };

// What a key press asks for: `keyval` and `state` as the event gives them, `latin` the Latin
// letter (lower case) that the same key gives in some layout of the keymap, or 0.
ReloadKey reload_key(guint keyval, GdkModifierType state, guint latin);

// UI thread: the keys reload the web view that `window` holds, whatever the page shows.
void add_reload_keys(GtkWindow* window);

}  // namespace platform::gtk
