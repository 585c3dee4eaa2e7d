// The file names downloads are saved under. A suggested name (from the server, the link or the
// address) becomes one that stays in its folder and shows itself: valid UTF-8, no path
// separators, no control characters or bidirectional controls (each becomes "_"), no leading
// dots or spaces, no trailing spaces, at most kDownloadNameMaxBytes bytes (cut before its
// extension, never inside a UTF-8 sequence), "download" when nothing is left. A taken name is
// numbered before its extension: "report (1).csv", "report (2).csv", ...
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::util {

// Leaves room for a number within the usual 255-byte limit of a file name.
inline constexpr std::size_t kDownloadNameMaxBytes = 200;

std::string download_file_name(std::string_view suggested);

// `name` (a download_file_name) with " (number)" before its extension; `name` itself for 0.
std::string numbered_file_name(std::string_view name, unsigned number);

}  // namespace platform::util
