// The one line a record becomes, identical on every target:
// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n", the time in UTC with the fraction of the
// second dropped; target and message are copied unchanged.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/log/level.h"

namespace platform::log {

std::string format_line(std::chrono::system_clock::time_point at, std::string_view target,
                        Level level, std::string_view message);

}  // namespace platform::log
