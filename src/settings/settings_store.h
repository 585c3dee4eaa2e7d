// settings.json in the per-user configuration folder: where it is, reading it (any failure
// gives the default record, silently; only a regular file of at most 1 MiB is read, and without
// blocking) and writing it (the whole record, replacing the file in one step through a link to
// the file it names; failures are logged as warnings, never returned). A file with content that
// could not be read is not overwritten: the save renames it to `<file>.unreadable` beside itself
// (replacing an older one) and logs that name. Temporary files are `settings.json.tmp-XXXXXX`.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/core/app_handle.h"
#include "src/settings/desktop_settings.h"

namespace halvoran {

// The configuration folder joined with "settings.json"; nothing when the folder is unknown.
std::optional<std::filesystem::path> settings_path(const platform::AppHandle& app);

// The record the file holds, or the default record when it cannot be read; logs nothing and
// never touches the file. Temporary files that interrupted saves left in the folder where saves
// put them (the folder of the file the path names) are removed.
DesktopSettings load_settings(const platform::AppHandle& app);

// Writes the record. Call it with SettingsState's record while holding its mutex, or with a
// private record. A settings.json that exists and is read-only is not replaced.
void save_settings(const platform::AppHandle& app, const DesktopSettings& settings);

// The same two operations on a file given by path.
DesktopSettings load_settings_file(const std::filesystem::path& path);
void save_settings_file(const std::filesystem::path& path, const DesktopSettings& settings);

}  // namespace halvoran
