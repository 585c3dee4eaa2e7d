// How the updater facility writes its own log records: the owner of the updater plugs in a
// sink (a threshold test and a writer); the facility's records carry the target kLogTarget.
// An empty sink drops everything.
#pragma once

#include <functional>
#include <string_view>

#include <fmt/format.h>

namespace platform::updater {

inline constexpr std::string_view kLogTarget = "platform::updater";

enum class LogLevel { debug, error };

struct UpdaterLog {
  std::function<bool(LogLevel)> enabled;                          // the threshold test
  std::function<void(LogLevel, std::string_view message)> write;  // one record

  bool on(LogLevel level) const { return write && (!enabled || enabled(level)); }

  // Formats and writes only when the threshold admits `level`.
  template <typename... Args>
  void operator()(LogLevel level, fmt::format_string<Args...> format, Args&&... args) const {
    if (!on(level)) return;
    write(level, fmt::format(format, std::forward<Args>(args)...));
  }
};

}  // namespace platform::updater
