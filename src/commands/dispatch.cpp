/*
 * Maps a command name to a small adapter through a fixed table. Each adapter fetches the state and
 * arguments its command needs, runs it and returns either a JSON value or an error text. The
 * dispatcher alone touches the responder, turning that answer into one resolve or reject. Adapters
 * run on the calling thread, and the call is answered before dispatch returns.
 */
#include "src/commands/dispatch.h"

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "config/deployment_values.h"
#include "platform/core/ipc_args.h"
#include "src/commands/desktop_info.h"
#include "src/commands/notify_alert.h"
#include "src/commands/open_logs_folder.h"
#include "src/commands/settings_commands.h"
#include "src/commands/tray_status.h"
#include "src/lib/build_target.h"
#include "src/settings/settings_state.h"
#include "src/tray/tray_state.h"

namespace halvoran {
namespace {

// A command's answer: its JSON value, or an error text (argument errors included).
using Answer = std::expected<nlohmann::ordered_json, std::string>;

// Adapts commands that have nothing to return: success becomes JSON null, so the call is still
// resolved with a value, and an error text passes through unchanged.
Answer no_value(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return nlohmann::ordered_json(nullptr);
}

// Arguments are decoded in the order of each command's list; the first failure is the answer.
Answer run_desktop_info(platform::InvokeCall&) {
  return desktop_info(kBuildTarget, config::deployment::kAppVersion);
}

// All arguments are decoded before the command runs, so a bad `route` is reported without any
// notification being shown. An argument error carries the platform's text, while the command's own
// errors are short ones such as "bad payload".
Answer run_notify_alert(platform::InvokeCall& call) {
  auto state = platform::state_arg<SettingsState>(call, "state");
  if (!state) return std::unexpected(state.error());
  auto title = platform::arg_string(call, "title");
  if (!title) return std::unexpected(title.error());
  auto body = platform::arg_string(call, "body");
  if (!body) return std::unexpected(body.error());
  auto route = platform::arg_string(call, "route");
  if (!route) return std::unexpected(route.error());
  return no_value(notify_alert(call.app, **state, std::move(*title), std::move(*body), std::move(*route)));
}

Answer run_open_logs_folder(platform::InvokeCall& call) {
  return no_value(open_logs_folder(call.app));
}

Answer run_update_tray_status(platform::InvokeCall& call) {
  // One constant serves both the lookup and the error text, so the two cannot name different
  // arguments.
  constexpr std::string_view kKey = "status";
  auto tray = platform::state_arg<TrayState>(call, "tray");
  if (!tray) return std::unexpected(tray.error());
  auto member = platform::arg_member(call, kKey);
  if (!member) return std::unexpected(member.error());
  auto status = decode_tray_status(**member);
  // The decoder returns only the detail of what is wrong; the argument key and command name are
  // added here.
  if (!status) return std::unexpected(platform::invalid_args_text(kKey, call.command, status.error()));
  return no_value(update_tray_status(**tray, std::move(*status)));
}

Answer run_set_desktop_setting(platform::InvokeCall& call) {
  auto state = platform::state_arg<SettingsState>(call, "state");
  if (!state) return std::unexpected(state.error());
  auto key = platform::arg_string(call, "key");
  if (!key) return std::unexpected(key.error());
  auto value = platform::arg_bool(call, "value");
  if (!value) return std::unexpected(value.error());
  return no_value(set_desktop_setting(call.app, **state, *key, *value));
}

// Only fetching the state can give an error answer here; a poisoned settings lock ends the program
// inside get_desktop_settings.
Answer run_get_desktop_settings(platform::InvokeCall& call) {
  auto state = platform::state_arg<SettingsState>(call, "state");
  if (!state) return std::unexpected(state.error());
  return to_json(get_desktop_settings(**state));
}

struct Command {
  std::string_view name;
  Answer (*run)(platform::InvokeCall&);
};

// A new command needs an entry here and a larger array size. Names must be unique, since the
// search stops at the first match.
constexpr std::array<Command, 6> kCommands{{
    {"desktop_info", &run_desktop_info},
    {"notify_alert", &run_notify_alert},
    {"open_logs_folder", &run_open_logs_folder},
    {"update_tray_status", &run_update_tray_status},
    {"set_desktop_setting", &run_set_desktop_setting},
    {"get_desktop_settings", &run_get_desktop_settings},
}};

}  // namespace

bool dispatch_command(platform::InvokeCall& call) {
  const std::string_view name = call.command;
  for (const Command& command : kCommands) {
    // Exact: same length, then the same bytes.
    if (command.name.size() != name.size() || command.name != name) continue;
    Answer answer = command.run(call);
    if (answer) {
      call.responder->resolve(*answer);
    } else {
      // The error text is wrapped as a JSON string. A rejected call still counts as handled, so
      // the function returns true for it as well.
      call.responder->reject(nlohmann::json(answer.error()));
    }
    return true;
  }
  return false;
}

}  // namespace halvoran
