#include "src/settings/settings_store.h"

#include <sys/stat.h>
#include <system_error>

#include "platform/log/log.h"
#include "platform/util/small_file.h"
#include "src/lib/log_targets.h"
#include "src/settings/file_replace.h"
#include "src/settings/settings_codec.h"

namespace halvoran {
namespace {

// What a file that could not be read is renamed to, beside itself, at the next save.
constexpr std::string_view kUnreadableSuffix = ".unreadable";

// A file with something in it that the reader gives nothing for (too long, not UTF-8, not the
// settings' JSON): the user's, to be kept rather than overwritten.
bool holds_unreadable_text(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  const auto text = platform::util::read_small_file(file);
  return !text || !parse_settings_text(*text);
}

// Writes the text to the file the path names; gives the name the old version was kept under
// when it could not be read.
std::expected<std::optional<std::filesystem::path>, std::string> write_settings_text(
    const std::filesystem::path& path, std::string_view text) {
  const auto file = followed_path(path);
  if (!file) return std::unexpected(file.error());
  std::optional<std::filesystem::path> kept;
  if (holds_unreadable_text(*file)) kept = std::filesystem::path(*file) += kUnreadableSuffix;
  auto replaced = replace_file(*file, text, path.filename().native(), kept ? &*kept : nullptr);
  if (!replaced) return std::unexpected(replaced.error());
  return kept;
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
  if (const auto file = followed_path(path)) remove_stale_temporaries(file->parent_path(), path.filename().native());
  const auto text = platform::util::read_small_file(path);
  if (!text) return {};
  return parse_settings_text(*text).value_or(DesktopSettings{});
}

void save_settings_file(const std::filesystem::path& path, const DesktopSettings& settings) {
  if (path.has_parent_path()) {
    std::error_code ignored;  // a missing folder shows up as the write's own failure
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  const auto saved = write_settings_text(path, settings_file_text(settings));
  if (!saved) {
    HLOG_WARN(log_targets::settings, "настройки не сохранились: {}", saved.error());
  } else if (*saved) {
    HLOG_WARN(log_targets::settings, "нечитаемый файл настроек переименован в {}", (*saved)->string());
  }
}

}  // namespace halvoran
