// One compiled URL Pattern component: its normalised pattern string and its matcher. Fixed
// text and a lone "*" are matched directly; everything else through ICU's regular expressions,
// whose backtracking lives on the heap, so a long URL cannot exhaust the thread's stack.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/regex.h>

#include "platform/url/pattern_parser.h"

namespace platform::url::pattern {

class Component {
 public:
  static std::expected<Component, std::string> compile(std::string_view input, Encoder encode,
                                                       const Options& options);

  const std::string& pattern() const { return pattern_; }
  bool matches(std::string_view value) const;
  bool matches_anything() const { return kind_ == Kind::anything; }

 private:
  enum class Kind { exact, anything, regex };
  std::string pattern_;
  Kind kind_ = Kind::exact;
  std::string exact_;
  std::shared_ptr<const icu::RegexPattern> regex_;  // immutable; matchers are per call
};

}  // namespace platform::url::pattern
