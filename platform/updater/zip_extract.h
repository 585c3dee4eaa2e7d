// Extraction of a ZIP archive held in memory into a folder with libzip. Entries keep their own
// names; a name that would lead outside the folder (absolute, a drive prefix, a ".." step, with
// "/" or "\" as separator) ends the extraction with "invalid Zip archive: Invalid file path";
// a damaged archive with "invalid Zip archive: " and libzip's text. Entries are written as
// plain files and folders (no links, no permissions from the archive).
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform::updater {

std::expected<void, std::string> extract_zip(std::span<const unsigned char> archive,
                                             const std::filesystem::path& folder);

// True when the entry name stays inside the folder it is extracted into.
bool is_enclosed_entry_name(std::string_view name);

}  // namespace platform::updater
