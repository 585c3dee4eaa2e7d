#include "platform/url/pattern_component.h"

#include <fmt/format.h>

#include <algorithm>

namespace platform::url::pattern {
namespace {

// A million match steps: ample for any URL against a pattern with a few wildcards, while
// wildcards in a row would otherwise backtrack for minutes.
constexpr int32_t kMatchBudget = 100;

}  // namespace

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
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  c.regex_.reset(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(regexp), 0, where, status));
  if (U_FAILURE(status)) {
    return std::unexpected(fmt::format("invalid regular expression \"{}\" in pattern: {}",
                                       regexp, u_errorName(status)));
  }
  return c;
}

bool Component::matches(std::string_view value) const {
  switch (kind_) {
    case Kind::exact: return value == exact_;
    case Kind::anything: return true;
    case Kind::regex: {
      // A match that runs out of its backtracking budget counts as no match.
      const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
          icu::StringPiece(value.data(), static_cast<int32_t>(value.size())));
      UErrorCode status = U_ZERO_ERROR;
      const std::unique_ptr<icu::RegexMatcher> matcher(regex_->matcher(text, status));
      if (U_FAILURE(status)) return false;
      matcher->setTimeLimit(kMatchBudget, status);  // ICU counts it in ticks of 10 000 match steps
      const bool matched = matcher->matches(status);
      return U_SUCCESS(status) && matched;
    }
  }
  return false;
}

}  // namespace platform::url::pattern
