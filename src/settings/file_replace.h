// Replacing a small file's whole content in one step: the text goes to a temporary file in
// the same folder, is flushed to disk and then renamed over the target, so a failed or
// interrupted write never leaves the target empty or cut short. A target that exists and is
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

}  // namespace halvoran
