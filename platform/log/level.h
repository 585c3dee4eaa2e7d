// Log levels, most severe first, and the word a log line shows for each ("WARN", four letters).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::log {

// The numbering is the filter order: a record passes when its level is at most the maximum;
// 0 stands for "off" and lets nothing pass.
enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

constexpr std::string_view level_word(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "";
}

}  // namespace platform::log
