#include "src/settings/settings_store.h"

#include <system_error>

#include "platform/log/log.h"
#include "platform/util/small_file.h"
#include "src/lib/log_targets.h"
#include "src/settings/file_replace.h"
#include "src/settings/settings_codec.h"

namespace halvoran {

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
  remove_stale_temporary(path);
  const auto text = platform::util::read_small_file(path);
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
