// One compiled URL Pattern component: its normalised pattern string and its matcher. Fixed
// text and a lone "*" are matched directly; everything else through std::regex (ECMAScript).
#pragma once

#include <expected>
#include <regex>
#include <string>
#include <string_view>

#include "platform/url/pattern_parser.h"

namespace platform::url::pattern {

class Component {
 public:
  static std::expected<Component, std::string> compile(std::string_view input, Encoder encode,
                                                       const Options& options);

  const std::string& pattern() const { return pattern_; }
  bool matches(std::string_view value) const;

 private:
  enum class Kind { exact, anything, regex };
  std::string pattern_;
  Kind kind_ = Kind::exact;
  std::string exact_;
  std::regex regex_;
};

}  // namespace platform::url::pattern
