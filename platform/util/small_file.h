// Reading and writing a small file that the program keeps for itself (settings, window state)
// without trusting what is found at its path: the open never blocks (a FIFO or a device there
// does not hang the program), only a regular file is read or written (a link is followed to what
// it names), and a file longer than the caller's limit is not read at all.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::util {

// One MiB: far above any file the program writes for itself.
inline constexpr size_t kSmallFileLimit = size_t(1) << 20;

// The whole content, or the reason it cannot be read (the system's text, or what was found).
std::expected<std::string, std::string> read_small_file(const std::filesystem::path& path,
                                                        size_t limit = kSmallFileLimit);

// Writes `content` as the whole file in place (created when missing) and flushes it to disk;
// the error is the system's text, or what was found instead of a regular file.
std::expected<void, std::string> write_small_file(const std::filesystem::path& path, std::string_view content);

}  // namespace platform::util
