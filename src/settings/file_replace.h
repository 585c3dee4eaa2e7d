// Replacing a small file's whole content: the text goes to a temporary file beside the file,
// is flushed to disk and then renamed over it, so a failed or interrupted write never leaves
// the file empty or cut short. A path that is a symbolic link is followed, and the file it
// names is replaced in its own folder (the link stays). When no temporary file can be made
// there (a read-only folder), the file is written in place instead. A file that exists and is
// read-only (not writable by this user, or with no write permission bit at all) is refused
// before anything is written.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace halvoran {

// The error is the operating system's text of the failure.
std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::string_view content);

// Removes the temporary file that an interrupted replace_file of `target` left behind.
void remove_stale_temporary(const std::filesystem::path& target);

}  // namespace halvoran
