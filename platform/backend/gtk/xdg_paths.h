// Per-user base folders of the XDG base directory rules: config home ($XDG_CONFIG_HOME or
// ~/.config), data home ($XDG_DATA_HOME or ~/.local/share), runtime folder ($XDG_RUNTIME_DIR),
// cache home ($XDG_CACHE_HOME or ~/.cache), and the running executable (/proc/self/exe).
// Relative values of the variables are ignored.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/backend.h"

namespace platform::gtk {

class XdgPaths final : public Paths {
 public:
  using Getenv = std::function<std::optional<std::string>(const char*)>;
  // `getenv` reads the environment (the process's own by default); `user_runtime_folders` holds
  // the login manager's runtime folder of each user, named by uid (/run/user by default).
  explicit XdgPaths(Getenv getenv = {});
  XdgPaths(Getenv getenv, std::filesystem::path user_runtime_folders);

  std::expected<std::filesystem::path, std::string> config_home() override;
  std::expected<std::filesystem::path, std::string> data_home() override;
  std::expected<std::filesystem::path, std::string> runtime_dir() override;
  std::expected<std::filesystem::path, std::string> cache_home() override;
  std::expected<std::filesystem::path, std::string> current_exe() override;

 private:
  std::expected<std::filesystem::path, std::string> base(const char* variable,
                                                         const char* home_relative);
  Getenv getenv_;
  std::filesystem::path user_runtime_folders_;
};

}  // namespace platform::gtk
