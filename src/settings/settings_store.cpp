#include "src/settings/settings_store.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "platform/log/log.h"
#include "src/lib/log_targets.h"
#include "src/settings/file_replace.h"
#include "src/settings/settings_codec.h"

namespace halvoran {
namespace {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::optional<std::filesystem::path> settings_path(const platform::AppHandle& app) {
  auto dir = app.app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / "settings.json";
}

DesktopSettings load_settings(const platform::AppHandle& app) {
  const auto path = settings_path(app);
  return path ? load_settings_file(*path) : DesktopSettings{};
}

void save_settings(const platform::AppHandle& app, const DesktopSettings& settings) {
  if (const auto path = settings_path(app)) save_settings_file(*path, settings);
}

DesktopSettings load_settings_file(const std::filesystem::path& path) {
  const auto text = read_file(path);
  if (!text) return {};
  return parse_settings_text(*text).value_or(DesktopSettings{});
}

void save_settings_file(const std::filesystem::path& path, const DesktopSettings& settings) {
  if (path.has_parent_path()) {
    std::error_code ignored;  // a missing folder shows up as the write's own failure
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  if (auto saved = replace_file(path, settings_file_text(settings)); !saved) {
    HLOG_WARN(log_targets::settings, "настройки не сохранились: {}", saved.error());
  }
}

}  // namespace halvoran
