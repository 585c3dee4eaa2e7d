/*
 * Answers built-in plugin calls about the app, its events, paths and windows. handle_core_command
 * first looks the full command text up among the unsupported ones, then finds the plugin's group
 * and checks the bare name against the group's list before running its function. That function
 * reads its arguments from the JSON payload and returns a value or an error text, which the
 * responder resolves or rejects. The group functions rely on the name check, because their last
 * statement takes a name without testing it. A new command therefore needs both an entry in
 * groups() and a branch in its function.
 */
#include "platform/core/core_commands.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "platform/core/app_inner.h"
#include "platform/core/ipc_args.h"
#include "platform/core/local_content.h"

namespace platform {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using Answer = std::expected<ordered_json, std::string>;
using CoreCommand = std::function<Answer(InvokeCall&)>;

// The names is_core_plugin recognises, a wider set than groups(): image, menu, resources and tray
// have no group, so their commands are either rejected as unsupported or left to the caller.
constexpr std::string_view kCorePlugins[] = {"app",       "event", "image",   "menu",  "path",
                                             "resources", "tray",  "webview", "window"};

// --- argument helpers

std::expected<uint64_t, std::string> arg_id(const InvokeCall& call, std::string_view key) {
  auto member = arg_member(call, key);
  if (!member) return std::unexpected(member.error());
  const json& value = **member;
  // Accepts 7 but refuses -1, 1.5 and 7.0, the last because it is stored as a float. The sign is
  // tested for signed values alone: 18446744073709551615 is stored unsigned and would turn
  // negative if read as int64_t.
  if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<int64_t>() < 0)) {
    return std::unexpected(invalid_args_text(key, call.command, invalid_type_detail(**member, "u64")));
  }
  return (*member)->get<uint64_t>();
}

// An optional member: absent or null gives nothing.
std::expected<std::optional<std::string>, std::string> arg_optional_string(const InvokeCall& call,
                                                                         std::string_view key) {
  const auto* args = std::get_if<json>(&call.payload);
  // A payload that is not a JSON object counts as having no such member. For the key "label", {}
  // and {"label":null} give nothing, while {"label":5} is an error and is not treated as absent.
  if (args == nullptr || !args->is_object()) return std::nullopt;
  auto found = args->find(key);
  if (found == args->end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    return std::unexpected(invalid_args_text(key, call.command, invalid_type_detail(*found, "a string")));
  }
  return found->get<std::string>();
}

// Has no error case: a missing payload, or arguments that are not an object, become null, so a
// page can emit an event without data.
json arg_payload(const InvokeCall& call) {
  const auto* args = std::get_if<json>(&call.payload);
  if (args == nullptr || !args->is_object()) return nullptr;
  auto found = args->find("payload");
  return found == args->end() ? json(nullptr) : with_plain_numbers(*found);
}

std::expected<std::vector<std::string>, std::string> arg_strings(const InvokeCall& call,
                                                                 std::string_view key) {
  auto member = arg_member(call, key);
  if (!member) return std::unexpected(member.error());
  const json& value = **member;
  if (!value.is_array()) {
    return std::unexpected(invalid_args_text(key, call.command, invalid_type_detail(value, "a sequence")));
  }
  std::vector<std::string> out;
  // One item of another type fails the whole argument, and the error names the argument, not the
  // item's position. An empty array is accepted and gives an empty list.
  for (const json& item : value) {
    if (!item.is_string()) {
      return std::unexpected(invalid_args_text(key, call.command, invalid_type_detail(item, "a string")));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// --- the groups

Answer app_command(InvokeCall& call, std::string_view command) {
  const AppContext& context = call.app.context();
  if (command == "version") return context.app_version;
  if (command == "name") return context.product_name;
  if (command == "identifier") return context.identifier;
  if (command == kPlatformVersionCommand) return std::string(kPlatformVersion);
  if (command == "bundle_type") return nullptr;  // not run from an installed bundle we know of
  // Reached for the one name in the group's list that has no branch above. Another name added to
  // that list without a branch would also answer true.
  return true;  // supports_multiple_windows
}

Answer event_command(InvokeCall& call, std::string_view command) {
  EventHub& hub = call.app.inner().events;
  if (command == "listen") {
    auto event = arg_string(call, "event");
    if (!event) return std::unexpected(event.error());
    auto handler = arg_id(call, "handler");
    if (!handler) return std::unexpected(handler.error());
    // Registered under the calling window's label, by which deliver finds the page again and
    // forget_page drops its listeners when the document changes or the window is destroyed.
    return hub.listen_page(call.window_label, std::move(*event), *handler);
  }
  if (command == "unlisten") {
    auto event = arg_string(call, "event");
    if (!event) return std::unexpected(event.error());
    auto id = arg_id(call, "eventId");
    if (!id) return std::unexpected(id.error());
    hub.unlisten_page(call.window_label, *id);
    return nullptr;
  }
  // Stays empty for a plain emit, which shares the rest with emit_to. The target is read before
  // the event, so an emit_to lacking both reports the target.
  std::optional<std::string> target;
  if (command == "emit_to") {
    auto label = arg_string(call, "target");
    if (!label) return std::unexpected(label.error());
    target = std::move(*label);
  }
  auto event = arg_string(call, "event");
  if (!event) return std::unexpected(event.error());
  // The optional view points into target, which lives until deliver returns; deliver uses it for
  // the snapshot and doesn't keep it for the queued part.
  call.app.inner().deliver(call.app, *event, arg_payload(call),
                           target ? std::optional<std::string_view>(*target) : std::nullopt);
  return nullptr;
}

Answer path_command(InvokeCall& call, std::string_view command) {
  using namespace path_commands;
  // These two take a list under "paths"; the others take a single "path".
  if (command == "join" || command == "resolve") {
    auto paths = arg_strings(call, "paths");
    if (!paths) return std::unexpected(paths.error());
    if (command == "join") return join(*paths);
    // The error_code form doesn't throw, so a working directory that has been deleted becomes a
    // rejected call.
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (error) return std::unexpected(error.message());
    return resolve(*paths, cwd.string());
  }
  auto path = arg_string(call, "path");
  if (!path) return std::unexpected(path.error());
  // Converts a path result to an Answer, keeping the error text.
  auto text = [](std::expected<std::string, std::string> r) -> Answer {
    if (!r) return std::unexpected(r.error());
    return *r;
  };
  if (command == "basename") {
    auto ext = arg_optional_string(call, "ext");
    if (!ext) return std::unexpected(ext.error());
    // An absent or null ext means no extension is given, while an empty string is still passed on
    // as one. The view is good for the call because ext outlives it.
    return text(basename(*path, *ext ? std::optional<std::string_view>(**ext) : std::nullopt));
  }
  if (command == "dirname") return text(dirname(*path));
  if (command == "extname") return text(extname(*path));
  if (command == "is_absolute") return is_absolute(*path);
  // What remains is normalize, the last name in the path group's list.
  return normalize(*path);
}

// A list of key and value pairs becomes an object, and ordered_json keeps the order written here:
// 800 by 600 gives {"width":800,"height":600}.
ordered_json size_json(PhysicalSize size) { return {{"width", size.width}, {"height", size.height}}; }
ordered_json position_json(PhysicalPosition position) { return {{"x", position.x}, {"y", position.y}}; }

// The window named by the optional `label` argument, else the calling one.
std::expected<std::shared_ptr<Window>, std::string> target_window(const InvokeCall& call) {
  auto label = arg_optional_string(call, "label");
  if (!label) return std::unexpected(label.error());
  // {"label":"main"} addresses that window from whichever page calls; without a label the page
  // addresses its own. A window that has closed meanwhile gives the error below.
  std::string name = label->value_or(call.window_label);
  if (auto window = call.app.get_webview_window(name)) return window;
  return std::unexpected(fmt::format("window not found: {}", name));
}

Answer window_command(InvokeCall& call, std::string_view command) {
  // Answered before a target is looked up, so these two ignore a label argument and don't fail
  // when the calling window is gone.
  if (command == "get_all_windows" || command == "get_all_webviews") {
    ordered_json all = ordered_json::array();
    for (const auto& window : call.app.webview_windows()) {
      if (command == "get_all_windows") {
        all.push_back(window->label());
      } else {
        // A window and its web view are the same object here, so both members carry the same
        // label.
        all.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
      }
    }
    return all;
  }
  auto found = target_window(call);
  if (!found) return std::unexpected(found.error());
  Window& w = **found;
  // A successful action has no value to report, so the page gets null.
  auto done = [](WindowResult r) -> Answer {
    if (!r) return std::unexpected(r.error());
    return nullptr;
  };
  // Built on the first call and shared by later ones. That works because the functions capture
  // nothing and get the window as their argument.
  static const std::map<std::string_view, std::function<Answer(Window&)>> queries = {
      {"title", [](Window& w) -> Answer { return w.title(); }},
      {"inner_size", [](Window& w) -> Answer { return size_json(w.inner_size()); }},
      {"webview_size", [](Window& w) -> Answer { return size_json(w.inner_size()); }},
      {"outer_size", [](Window& w) -> Answer { return size_json(w.outer_size()); }},
      {"inner_position", [](Window& w) -> Answer { return position_json(w.inner_position()); }},
      {"webview_position", [](Window& w) -> Answer { return position_json(w.inner_position()); }},
      {"outer_position", [](Window& w) -> Answer { return position_json(w.outer_position()); }},
      {"scale_factor", [](Window& w) -> Answer { return w.scale_factor(); }},
      {"is_visible", [](Window& w) -> Answer { return w.is_visible(); }},
      {"is_maximized", [](Window& w) -> Answer { return w.is_maximized(); }},
      {"is_minimized", [](Window& w) -> Answer { return w.is_minimized(); }},
      {"is_fullscreen", [](Window& w) -> Answer { return w.is_fullscreen(); }},
      {"is_focused", [](Window& w) -> Answer { return w.is_focused(); }},
      {"is_decorated", [](Window& w) -> Answer { return w.is_decorated(); }},
      {"is_resizable", [](Window& w) -> Answer { return w.is_resizable(); }},
  };
  // The toggles stay out of the table because they can fail and return a WindowResult, not a
  // value.
  if (command == "internal_toggle_maximize") return done(w.toggle_maximize());
  if (command == "internal_toggle_devtools") return done(w.toggle_devtools());
  // at throws for an unknown name. Each name in the window and webview lists must therefore have a
  // query or be handled above.
  return queries.at(command)(w);
}

// run is called just for names found in commands. These are views, so they have to refer to text
// that lasts as long as the program, such as literals.
struct Group {
  std::function<Answer(InvokeCall&, std::string_view)> run;
  std::vector<std::string_view> commands;
};

// webview and window share one function that doesn't know which plugin was named. The separate
// lists keep them apart: "title" is accepted for window and refused for webview.
const std::map<std::string_view, Group>& groups() {
  static const std::map<std::string_view, Group> table = {
      {"app",
       {app_command,
        {"bundle_type", "identifier", "name", "supports_multiple_windows", kPlatformVersionCommand,
         "version"}}},
      {"event", {event_command, {"emit", "emit_to", "listen", "unlisten"}}},
      {"path",
       {path_command,
        {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve"}}},
      {"webview",
       {window_command,
        {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}}},
      {"window",
       {window_command,
        {"get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
         "is_decorated", "is_focused", "is_fullscreen", "is_maximized", "is_minimized",
         "is_resizable", "is_visible", "outer_position", "outer_size", "scale_factor", "title"}}},
  };
  return table;
}

}  // namespace

bool is_core_plugin(std::string_view name) {
  return std::find(std::begin(kCorePlugins), std::end(kCorePlugins), name) != std::end(kCorePlugins);
}

const std::vector<std::string>& unsupported_core_commands() {
  // Keys hold the whole command, such as "plugin:menu|new" and "plugin:tray|new", because the same
  // bare name occurs under several plugins.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    auto add = [&](std::string_view plugin, std::initializer_list<std::string_view> commands) {
      for (auto c : commands) out.push_back(fmt::format("plugin:{}|{}", plugin, c));
    };
    add("app", {"register_listener", "remove_listener"});
    add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
    add("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
                 "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
                 "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
                 "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                 "set_text", "text"});
    add("path", {"resolve_directory"});
    add("resources", {"close"});
    add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                 "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                 "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
    add("window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                   "is_always_on_top", "is_closable", "is_enabled", "is_maximizable",
                   "is_minimizable", "monitor_from_point", "primary_monitor", "scene_identifier",
                   "theme"});
    // handle_core_command searches this list by halving, which needs it sorted; the entries above
    // can then be added in whatever order.
    std::sort(out.begin(), out.end());
    return out;
  }();
  return keys;
}

std::string not_supported_text(std::string_view command) {
  return fmt::format("Command {} not supported", command);
}

bool handle_core_command(InvokeCall& call, std::string_view plugin, std::string_view command) {
  const auto& unsupported = unsupported_core_commands();
  // Compares call.command, the full text, and not the bare command. This comes before the group
  // lookup because plugins without a group have entries here too.
  if (std::binary_search(unsupported.begin(), unsupported.end(), call.command)) {
    call.responder->reject(not_supported_text(call.command));
    return true;
  }
  auto group = groups().find(plugin);
  // False, here and for an unknown name below, leaves the responder untouched, so the caller still
  // has to answer the call.
  if (group == groups().end()) return false;
  const auto& known = group->second.commands;
  if (std::find(known.begin(), known.end(), command) == known.end()) return false;
  // The command has finished by the time this returns, and the responder is then used once, for
  // the value or for the error.
  Answer answer = group->second.run(call, command);
  if (answer) {
    call.responder->resolve(*answer);
  } else {
    call.responder->reject(answer.error());
  }
  return true;
}

}  // namespace platform
