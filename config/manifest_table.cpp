/*
 * Turns the constant list of command groups below into a map from manifest key to permissions, and
 * resolves the core default set down to command keys. build_manifest_table makes an allow and a
 * deny permission from each command name and copies the listed default members beside them.
 * expand_core_default then follows names through the finished map: from a member of "core" to
 * another manifest, from that manifest's default members to permissions, and from those to
 * commands. The listed names must therefore match the generated identifiers exactly, since a core
 * name that matches nothing makes the expansion throw.
 */
#include "config/manifest_table.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace halvoran::config {
namespace {

// One row of the list. The views point at string literals, which live as long as the program;
// build_manifest_table copies them into owned strings.
struct ManifestSource {
  // Becomes the key in the finished table, so it has to be unique: emplace would silently drop a
  // second row with the same key.
  std::string_view key;
  std::vector<std::string_view> commands;         // each gets "allow-" and "deny-"
  // Written as finished identifiers with hyphens, not as command names. In "core" they name the
  // default sets of other manifests instead of permissions.
  std::vector<std::string_view> default_members;  // declared order
};

// The core application group's query for the platform's own version is named after the
// platform ("trellis").
const ManifestSource kManifests[] = {
    {"autostart", {"disable", "enable", "is_enabled"}, {"allow-enable", "allow-disable", "allow-is-enabled"}},
    {"core",
     {},
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
      "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
      "core:tray:default"}},
    {"core:app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
      "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
      "set_dock_visibility", "supports_multiple_windows", "trellis_version", "version"},
     {"allow-version", "allow-name", "allow-trellis-version", "allow-identifier", "allow-bundle-type",
      "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"},
     {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"},
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
      "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
      "set_text", "text"},
     {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove", "allow-remove-at",
      "allow-items", "allow-get", "allow-popup", "allow-create-default", "allow-set-as-app-menu",
      "allow-set-as-window-menu", "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
      "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
      "allow-is-checked", "allow-set-checked", "allow-set-icon"}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
      "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources", {"close"}, {"allow-close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"},
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
      "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
      "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
      "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
      "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show",
      "webview_size"},
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
      "allow-internal-toggle-devtools"}},
    {"core:window",
     {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
      "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
      "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position",
      "outer_size", "primary_monitor", "request_user_attention", "scale_factor", "scene_identifier",
      "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
      "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
      "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
      "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
      "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
      "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
      "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
      "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
      "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
     {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
      "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized",
      "allow-is-maximized", "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
      "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable", "allow-is-visible",
      "allow-is-enabled", "allow-title", "allow-current-monitor", "allow-primary-monitor",
      "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
      "allow-is-always-on-top", "allow-activity-name", "allow-scene-identifier",
      "allow-internal-toggle-maximize"}},
    {"deep-link", {"get_current", "is_registered", "register", "unregister"}, {"allow-get-current"}},
    {"log", {"log"}, {"allow-log"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
      "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "request_permission", "show"},
     {"allow-is-permission-granted", "allow-request-permission", "allow-notify", "allow-register-action-types",
      "allow-register-listener", "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
      "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
      "allow-create-channel", "allow-permission-state"}},
    {"opener", {"open_path", "open_url", "reveal_item_in_dir"},
     {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
    {"updater", {"check", "download", "download_and_install", "install"},
     {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
    {"window-state", {"filename", "restore_state", "save_window_state"},
     {"allow-filename", "allow-restore-state", "allow-save-window-state"}},
};

// Gives the spelling used in permission identifiers: "is_enabled" becomes "is-enabled". The
// command itself keeps its underscores in allow_commands and deny_commands.
std::string kebab(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// The opener's one permission that names no command: the URL kinds it may open.
PermissionDef permission(std::string id) {
  // Only the identifier is filled in. The command lists start empty and the optional fields unset,
  // so each caller adds just what its permission covers.
  PermissionDef def;
  def.id = std::move(id);
  return def;
}

// Its command lists stay empty; what it grants is carried by the scope alone, as four objects such
// as {"url": "mailto:*"}.
PermissionDef default_urls_permission() {
  PermissionDef def = permission("allow-default-urls");
  // The optional must hold a vector before the loop can push into it. Permissions made from
  // commands leave it unset.
  def.scope_allow = std::vector<nlohmann::json>{};
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
    def.scope_allow->push_back(nlohmann::json{{"url", url}});
  return def;
}

}  // namespace

// Each call builds a new table that owns all its strings. Every manifest gets a default set, which
// expand_core_default relies on when it dereferences default_set unchecked.
ManifestTable build_manifest_table() {
  ManifestTable table;
  for (const ManifestSource& source : kManifests) {
    PermissionManifest manifest;
    // The iterator pair constructs an owned string from each view and keeps the declared order.
    manifest.default_set = PermissionSetDef{
        .id = "default", .description = "", .members = {source.default_members.begin(), source.default_members.end()}};
    // Two entries come from each command: the 18 commands of "core:webview" give 36 permissions,
    // of which its default set names only 4. "core" lists no commands, so its permission table
    // stays empty.
    for (std::string_view command : source.commands) {
      PermissionDef allow = permission("allow-" + kebab(command));
      allow.allow_commands = {std::string(command)};
      // No default set in the list names a deny permission; they are in the table only to be found
      // by identifier.
      PermissionDef deny = permission("deny-" + kebab(command));
      deny.deny_commands = {std::string(command)};
      // Moving the permission in the same call that passes its id works because emplace takes both
      // by reference and the pair constructs its key, a copy of the id, before its value. A
      // repeated command would leave the first entry in place.
      manifest.permission_table.emplace(allow.id, std::move(allow));
      manifest.permission_table.emplace(deny.id, std::move(deny));
    }
    // The opener's default set names "allow-default-urls", which no command produces, so it is
    // added by hand before the manifest is moved into the table.
    if (source.key == "opener") {
      PermissionDef urls = default_urls_permission();
      manifest.permission_table.emplace(urls.id, std::move(urls));
    }
    table.emplace(std::string(source.key), std::move(manifest));
  }
  return table;
}

// Expects a table shaped like the one from build_manifest_table. A missing manifest or permission
// ends in std::out_of_range from at() instead of a shorter result.
std::vector<std::string> expand_core_default(const ManifestTable& table) {
  // The set supplies both the ascending byte order of the result and the removal of duplicates.
  std::set<std::string> keys;
  const PermissionManifest& core = table.at("core");
  for (const std::string& member : core.default_set->members) {
    // "core:<group>:default" → manifest "core:<group>", its default set.
    const std::string manifest_key = member.substr(0, member.rfind(':'));
    // For "core:path:default", cutting at the last colon leaves "core:path", and what follows the
    // first colon of that is "path". Its member "allow-resolve-directory" then yields
    // "plugin:path|resolve_directory".
    const std::string group = manifest_key.substr(manifest_key.find(':') + 1);
    const PermissionManifest& manifest = table.at(manifest_key);
    // Members are looked up as permissions of the same manifest, so the expansion goes one level
    // deep: a set named here instead of a permission would throw.
    for (const std::string& permission : manifest.default_set->members)
      for (const std::string& command : manifest.permission_table.at(permission).allow_commands)
        keys.insert("plugin:" + group + "|" + command);
  }
  return {keys.begin(), keys.end()};
}

}  // namespace halvoran::config
