#include "platform/backend/gtk/xdg_autostart.h"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

namespace platform::gtk {
namespace {

// Escapes of a string value in a desktop entry.
std::string escape_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

}  // namespace

std::string desktop_exec_argument(std::string_view arg) {
  // Inside double quotes '"', '`', '$' and '\' take a backslash; '%' is doubled so that it is
  // no field code. The result is then escaped once more as a string value.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return escape_string_value(quoted);
}

std::string autostart_entry_text(const AutostartEntry& entry) {
  std::string exec = desktop_exec_argument(entry.executable.string());
  for (const std::string& arg : entry.args) exec += " " + desktop_exec_argument(arg);
  // TryExec: once the program is gone, the session skips the entry instead of failing to start it.
  std::string icon = entry.icon.empty() ? "" : fmt::format("Icon={}\n", escape_string_value(entry.icon));
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name={}\n"
      "{}"
      "TryExec={}\n"
      "Exec={}\n"
      "Terminal=false\n"
      "StartupNotify=false\n",
      escape_string_value(entry.name), icon, escape_string_value(entry.executable.string()), exec);
}

std::expected<std::filesystem::path, std::string> XdgAutostart::entry_path(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return std::unexpected(fmt::format("invalid autostart name: {}", name));
  }
  auto home = paths_.config_home();
  if (!home) return std::unexpected(home.error());
  return *home / "autostart" / (std::string(name) + ".desktop");
}

std::expected<void, std::string> XdgAutostart::enable(const AutostartEntry& entry) {
  auto path = entry_path(entry.name);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path->parent_path().string(), ec.message()));

  // Written beside and renamed, so a reader never sees half an entry.
  std::filesystem::path temp = *path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << autostart_entry_text(entry);
    out.close();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return std::unexpected(fmt::format("{}: cannot write", temp.string()));
    }
  }
  std::filesystem::rename(temp, *path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::unexpected(fmt::format("{}: {}", path->string(), ec.message()));
  }
  return {};
}

std::expected<void, std::string> XdgAutostart::disable(std::string_view name) {
  auto path = entry_path(name);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  std::filesystem::remove(*path, ec);  // an entry that is not there is already disabled
  if (ec) return std::unexpected(fmt::format("{}: {}", path->string(), ec.message()));
  return {};
}

std::expected<bool, std::string> XdgAutostart::is_enabled(std::string_view name) {
  auto path = entry_path(name);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  bool exists = std::filesystem::exists(*path, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", path->string(), ec.message()));
  return exists;
}

}  // namespace platform::gtk
