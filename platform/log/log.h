// Emitting records. Modules use the macros, for example
//   HLOG_WARN(targets::settings, "cannot save {}: {}", path, error);
// A record below the process-wide maximum level costs one atomic load and a comparison; its
// message is never formatted. A record that passes carries its source file and line, is
// formatted once (fmt syntax, checked at compile time) and goes to every target in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <fmt/core.h>
#include <string_view>

#include "platform/log/level.h"

namespace platform::log {

namespace detail {
// 0 (off) until the logger is set up; then the threshold's Level value.
extern std::atomic<std::uint8_t> max_level;
}  // namespace detail

inline bool enabled(Level level) {
  return static_cast<std::uint8_t>(level) <= detail::max_level.load(std::memory_order_relaxed);
}

struct Record {
  Level level;
  std::string_view target;   // the emitting module, for example "halvoran_desktop_lib::tray"
  std::string_view message;  // already formatted
  const char* file;          // where the record was emitted; not part of the line
  unsigned line;
};

// Hands a formatted record to the logger, which applies its threshold and writes the line
// to its targets; a target that fails is reported on standard error with the record.
void write_record(const Record& record);

namespace detail {
void vemit(Level level, std::string_view target, const char* file, unsigned line,
           fmt::string_view format, fmt::format_args args);

template <typename... Args>
void emit(Level level, std::string_view target, const char* file, unsigned line,
          fmt::format_string<Args...> format, Args&&... args) {
  vemit(level, target, file, line, format, fmt::make_format_args(args...));
}
}  // namespace detail

}  // namespace platform::log

#define HLOG(level, target, ...)                                                  \
  do {                                                                            \
    if (::platform::log::enabled(level))                                          \
      ::platform::log::detail::emit(level, target, __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)

#define HLOG_ERROR(target, ...) HLOG(::platform::log::Level::Error, target, __VA_ARGS__)
#define HLOG_WARN(target, ...) HLOG(::platform::log::Level::Warn, target, __VA_ARGS__)
#define HLOG_INFO(target, ...) HLOG(::platform::log::Level::Info, target, __VA_ARGS__)
#define HLOG_DEBUG(target, ...) HLOG(::platform::log::Level::Debug, target, __VA_ARGS__)
#define HLOG_TRACE(target, ...) HLOG(::platform::log::Level::Trace, target, __VA_ARGS__)
