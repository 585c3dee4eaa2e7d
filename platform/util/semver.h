// Semantic versions "major.minor.patch[-pre][+build]": parsing, canonical printing and
// ordering (SemVer 2.0.0 precedence; build metadata then breaks a remaining tie, a version
// without build metadata ranking below one with it). A leading "v" is the caller's business.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace platform::util {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release identifiers joined by '.', "" when none
  std::string build;  // build metadata joined by '.', "" when none

  static std::expected<SemVer, std::string> parse(std::string_view text);
  std::string to_string() const;
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace platform::util
