// URL Pattern component syntax: parsing a pattern string into parts (fixed text, ":name",
// regexp groups, "*", "{...}" groups with "?", "+" and "*" modifiers), and writing parts back
// out as a regular expression and as the normalised pattern string.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace platform::url::pattern {

struct Options {
  std::string delimiter;  // "" or one code point
  std::string prefix;     // "" or one code point
};

inline const Options kDefaultOptions{"", ""};
inline const Options kHostnameOptions{".", ""};
inline const Options kPathnameOptions{"/", "/"};

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type;
  std::string value;  // fixed text, or the regexp of a regexp part
  Modifier modifier = Modifier::none;
  std::string name, prefix, suffix;
};

// Canonicalizes fixed text of one component; fails when the text cannot stand there.
using Encoder = std::expected<std::string, std::string> (*)(std::string_view);

std::expected<std::vector<Part>, std::string> parse_pattern_string(std::string_view input,
                                                                   const Options& options,
                                                                   Encoder encode);

// The regular expression "^...$" that a part list stands for, in ICU's dialect.
std::string generate_regexp(const std::vector<Part>& parts, const Options& options);

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

}  // namespace platform::url::pattern
