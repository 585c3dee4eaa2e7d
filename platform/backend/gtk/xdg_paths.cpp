/*
 * Resolves per-user folders from environment variables, reading them afresh through getenv_ on
 * each call and caching nothing. The config, data and cache lookups share base(), which falls back
 * to a folder under HOME. The runtime folder has no HOME fallback: it comes from its variable or
 * from a per-uid folder that passes checks on type, owner and mode. No folder is created here, so
 * a returned path may not exist yet.
 */
#include "platform/backend/gtk/xdg_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace platform::gtk {
namespace {

constexpr const char* kUnknownPath = "unknown path";

// Copies the value, since the pointer from getenv may be invalidated by later environment changes.
std::optional<std::string> process_getenv(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

XdgPaths::XdgPaths(Getenv getenv) : XdgPaths(std::move(getenv), TRELLIS_USER_RUNTIME_FOLDERS) {}

XdgPaths::XdgPaths(Getenv getenv, std::filesystem::path user_runtime_folders)
    : getenv_(getenv ? std::move(getenv) : Getenv(process_getenv)),
      user_runtime_folders_(std::move(user_runtime_folders)) {}

std::expected<std::filesystem::path, std::string> XdgPaths::base(const char* variable,
                                                                 const char* home_relative) {
  // Unset, empty and relative values all fall through to HOME: XDG_CONFIG_HOME=conf with
  // HOME=/home/u gives /home/u/.config.
  if (auto value = getenv_(variable); value && !value->empty()) {
    std::filesystem::path path(*value);
    if (path.is_absolute()) return path;
  }
  auto home = getenv_("HOME");
  if (!home || home->empty() || !std::filesystem::path(*home).is_absolute()) {
    return std::unexpected(kUnknownPath);
  }
  return std::filesystem::path(*home) / home_relative;
}

std::expected<std::filesystem::path, std::string> XdgPaths::config_home() {
  return base("XDG_CONFIG_HOME", ".config");
}

std::expected<std::filesystem::path, std::string> XdgPaths::data_home() {
  return base("XDG_DATA_HOME", ".local/share");
}

std::expected<std::filesystem::path, std::string> XdgPaths::runtime_dir() {
  auto value = getenv_("XDG_RUNTIME_DIR");
  if (value && !value->empty() && std::filesystem::path(*value).is_absolute()) return std::filesystem::path(*value);
  // The folder the login manager made for this user's sessions, so that a shell without the
  // variable meets the same runtime files as the desktop session.
  std::filesystem::path own = user_runtime_folders_ / std::to_string(getuid());
  struct stat info {};
  // lstat does not follow a symlink, so a link in place of the folder is refused. Group and other
  // must have no permission bits: 0700 passes, while 0750 leaves 050 under the mask and fails.
  if (lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    return std::unexpected(kUnknownPath);
  }
  return own;
}

std::expected<std::filesystem::path, std::string> XdgPaths::cache_home() {
  return base("XDG_CACHE_HOME", ".cache");
}

std::expected<std::filesystem::path, std::string> XdgPaths::current_exe() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("cannot determine the executable: {}", ec.message()));
  return path;
}

}  // namespace platform::gtk
