// Small helpers of the updater's tests: running a command, files, a fresh temporary folder
// and a Base64 encoder (the code under test only decodes).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace halvoran::test {

// Runs a command through the shell and returns its standard output; throws on a non-zero exit.
std::string run_command(const std::string& command);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A new empty folder under the system's temporary folder, named after `tag`.
std::filesystem::path fresh_folder(const std::string& tag);

std::string base64_encode(std::string_view bytes);

}  // namespace halvoran::test
