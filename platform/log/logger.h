// Setting up and taking down the process-wide logger. Until `init` succeeds the maximum level
// is off and every record is dropped unformatted; `init` prepares every target (a failure
// installs nothing and returns the error text), then installs the logger and sets the maximum
// level to the options' level. `shutdown` exists for tests that set the logger up anew.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/log/options.h"

namespace platform::log {

// Yields the log folder, or the text of why it cannot be determined. Asked only when a
// LogDir target is configured.
using LogDirSource = std::function<std::expected<std::filesystem::path, std::string>()>;

// The clock that stamps the lines.
using Clock = std::chrono::system_clock::time_point (*)();
std::chrono::system_clock::time_point system_now();

// Sets up the targets in order (the log folder is created, with its parents, when nothing
// exists at its path) and installs the logger. Fails also when a logger is installed already.
std::expected<void, std::string> init(const LogOptions& options, const LogDirSource& log_dir,
                                      Clock clock = system_now);

// Sets the maximum level to off and removes the logger, closing its files. No other thread
// may be logging meanwhile.
void shutdown();

}  // namespace platform::log
