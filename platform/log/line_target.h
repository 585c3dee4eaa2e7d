// A place log lines go to. Each target writes one whole line (line feed included) under its
// own lock and hands it to the system before returning.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform::log {

class LineTarget {
 public:
  virtual ~LineTarget() = default;
  // Writes `line` (which ends with its line feed); the error text says what failed.
  virtual std::expected<void, std::string> write_line(std::string_view line) = 0;
  // Names the target in reports of failed writes ("standard output", "the log file ...").
  virtual const std::string& name() const = 0;
};

}  // namespace platform::log
