#include "platform/backend/gtk/reload_keys.h"

#include <webkit2/webkit2.h>

namespace platform::gtk {
namespace {

bool is_latin_letter(guint keyval) { return keyval >= GDK_KEY_a && keyval <= GDK_KEY_z; }

// The Latin letter of the pressed key: the one it types, or else the first that a layout of the
// keymap puts on it (the "r" of the key that gives "к" in a Russian layout), or 0.
guint latin_of(const GdkEventKey* event) {
  guint typed = gdk_keyval_to_lower(event->keyval);
  if (is_latin_letter(typed)) return typed;
  GdkDisplay* display = event->window ? gdk_window_get_display(event->window) : gdk_display_get_default();
  if (!display) return 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  guint latin = 0;
  if (gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, &keys, &keyvals, &count)) {
    for (gint i = 0; i < count && !latin; ++i) {
      guint letter = gdk_keyval_to_lower(keyvals[i]);
      if (keys[i].level == 0 && is_latin_letter(letter)) latin = letter;
    }
    g_free(keys);
    g_free(keyvals);
  }
  return latin;
}

// Runs after the window's own handling: only a press that neither the page nor a widget took
// gets here.
gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer) {
  ReloadKey key = reload_key(event->keyval, GdkModifierType(event->state), latin_of(event));
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  if (key == ReloadKey::none || !WEBKIT_IS_WEB_VIEW(child)) return FALSE;
  if (key == ReloadKey::reload) webkit_web_view_reload(WEBKIT_WEB_VIEW(child));
  else webkit_web_view_reload_bypass_cache(WEBKIT_WEB_VIEW(child));
  return TRUE;
}

}  // namespace

ReloadKey reload_key(guint keyval, GdkModifierType state, guint latin) {
  // Lock keys (Caps Lock, Num Lock) do not count.
  const guint held = state & gtk_accelerator_get_default_mod_mask();
  const bool shift = held == GDK_SHIFT_MASK;
  if (keyval == GDK_KEY_F5 && (held == 0 || shift)) return shift ? ReloadKey::bypass_cache : ReloadKey::reload;
  if (latin == GDK_KEY_r && (held & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK) {
    return held & GDK_SHIFT_MASK ? ReloadKey::bypass_cache : ReloadKey::reload;
  }
  return ReloadKey::none;
}

void add_reload_keys(GtkWindow* window) {
  g_signal_connect_after(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

}  // namespace platform::gtk
