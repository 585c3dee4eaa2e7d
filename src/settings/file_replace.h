// Replacing a small file's whole content so that a failed or interrupted write never leaves it
// empty or cut short. The text goes to a temporary file of a fresh name beside the file
// (`<stem>.tmp-XXXXXX`, the stem given by the caller, six letters or digits drawn anew for each
// write, so no stray file or folder can block it), is flushed to disk and renamed over the file.
// A file reached through symbolic links is replaced in its own folder (the links stay).
// Only when that folder refuses new files (EACCES, EPERM, EROFS) is the file written in place,
// and only where that is safe: one write of at most one page (which the system does whole or
// not at all) puts the new text over the old one, padded with spaces to the old length, then the
// file is cut to the new length; every moment leaves the old text or the new one (so the text
// must be one that trailing spaces do not change, as JSON). A file that is missing, longer than
// a page, or whose old version must be kept is then not written; the folder's error is returned.
// A read-only file is refused before anything is written.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace halvoran {

// The file `path` names once symbolic links are followed, whether it exists or not; the error
// is the system's text (a loop of links, an unreadable link).
std::expected<std::filesystem::path, std::string> followed_path(const std::filesystem::path& path);

// Replaces `file` (links followed already) by `content`. With `keep_old_as` (a name in the same
// folder), the file's old version is moved to that name just before the new one takes its
// place, replacing whatever file had that name. The error is the system's text of the failure.
std::expected<void, std::string> replace_file(const std::filesystem::path& file, std::string_view content,
                                              std::string_view temporary_stem,
                                              const std::filesystem::path* keep_old_as = nullptr);

// Removes what interrupted replacements left in `folder`: regular files named
// `<stem>.tmp-XXXXXX` only (no folder, no link, no other name).
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view temporary_stem);

}  // namespace halvoran
