// The fatal error of the configuration build: a compiled-in value that does not parse. It ends
// the configuration thread, and with it the start of the program (exit code 101).
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace halvoran::config {

struct ConfigBuildError : std::runtime_error {
  // `what()` is the value's error description followed by the place of the check (the source
  // file relative to the repository, line, column).
  explicit ConfigBuildError(const std::string& description,
                            std::source_location where = std::source_location::current());
};

}  // namespace halvoran::config
