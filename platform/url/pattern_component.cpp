#include "platform/url/pattern_component.h"

#include <fmt/format.h>

#include <algorithm>

namespace platform::url::pattern {

std::expected<Component, std::string> Component::compile(std::string_view input, Encoder encode,
                                                         const Options& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::unexpected(parts.error());
  Component c;
  c.pattern_ = generate_pattern_string(*parts, options);
  const bool all_fixed = std::all_of(parts->begin(), parts->end(), [](const Part& p) {
    return p.type == PartType::fixed_text && p.modifier == Modifier::none;
  });
  if (all_fixed) {
    c.kind_ = Kind::exact;
    for (const Part& p : *parts) c.exact_ += p.value;
    return c;
  }
  if (parts->size() == 1) {
    const Part& p = parts->front();
    if (p.type == PartType::full_wildcard && p.prefix.empty() && p.suffix.empty()) {
      c.kind_ = Kind::anything;
      return c;
    }
  }
  c.kind_ = Kind::regex;
  const std::string regexp = generate_regexp(*parts, options);
  try {
    c.regex_ = std::regex(regexp, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    return std::unexpected(
        fmt::format("invalid regular expression \"{}\" in pattern: {}", regexp, e.what()));
  }
  return c;
}

bool Component::matches(std::string_view value) const {
  switch (kind_) {
    case Kind::exact: return value == exact_;
    case Kind::anything: return true;
    case Kind::regex: return std::regex_match(value.begin(), value.end(), regex_);
  }
  return false;
}

}  // namespace platform::url::pattern
