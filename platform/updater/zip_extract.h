// Extraction of a ZIP archive held in memory into a folder with libzip. Entries keep their own
// names; a name that would lead outside the folder (absolute, a drive prefix, a ".." step, with
// "/" or "\" as separator) ends the extraction with "invalid Zip archive: Invalid file path";
// a damaged archive with "invalid Zip archive: " and libzip's text. Entries are written as
// plain files and folders (no links, no permissions from the archive), each one streamed
// through a fixed buffer, so memory does not grow with what the archive holds.
// Limits: more entries than `entries`, or entries whose sizes (as claimed, and as really
// unpacked) add up to more than `total_bytes`, end the extraction; names and claimed sizes are
// checked before anything is written. Every failure is a text; nothing throws.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform::updater {

struct ExtractLimits {
  uint64_t total_bytes;
  uint64_t entries;
};

std::expected<void, std::string> extract_zip(std::span<const unsigned char> archive,
                                             const std::filesystem::path& folder, const ExtractLimits& limits);

// True when the entry name stays inside the folder it is extracted into.
bool is_enclosed_entry_name(std::string_view name);

}  // namespace platform::updater
