// Files that live only as long as the process (images handed to other programs by path, say):
// every one still listed is removed when the process ends through end_process (fatal.h), which
// every exit of the platform takes, the immediate ones after a panic included. An owner that is
// done with its file earlier removes it with remove_exit_file.
#pragma once

#include <filesystem>

namespace platform {

// Any thread. Lists `file` for removal at the process's end.
void remove_at_exit(const std::filesystem::path& file);

// Any thread. Removes `file` now and takes it off the list.
void remove_exit_file(const std::filesystem::path& file);

// Removes every listed file; called by end_process.
void remove_exit_files() noexcept;

}  // namespace platform
