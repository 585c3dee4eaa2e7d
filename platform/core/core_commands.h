// Internal: the core's own page commands, "plugin:<name>|<cmd>" for the core plugins app,
// event, image, menu, path, resources, tray, webview and window.
// Implemented: the event group, the app group's read-only queries, the path group's pure
// helpers, the window/webview read-only queries and the maximize and devtools toggles.
// The other keys of the core default set answer "Command {} not supported".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ipc.h"

namespace platform {

// The app group's query for the platform's own version; named to sort between
// supports_multiple_windows and version, as the access tables list it.
inline constexpr std::string_view kPlatformVersionCommand = "trellis_version";

bool is_core_plugin(std::string_view name);

// Answers the call and returns true, or returns false for a command the core does not know.
bool handle_core_command(InvokeCall& call, std::string_view plugin, std::string_view command);

// The keys of the core default set that the core answers as not supported, in byte order.
const std::vector<std::string>& unsupported_core_commands();

std::string not_supported_text(std::string_view command);

// The path helpers (POSIX paths), each giving its value or an error text.
namespace path_commands {
std::expected<std::string, std::string> basename(std::string_view path,
                                                 std::optional<std::string_view> ext);
std::expected<std::string, std::string> dirname(std::string_view path);
std::expected<std::string, std::string> extname(std::string_view path);
bool is_absolute(std::string_view path);
std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& paths);
std::string resolve(const std::vector<std::string>& paths, std::string_view cwd);
}  // namespace path_commands

}  // namespace platform
