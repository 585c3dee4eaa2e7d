// Glob patterns for window and webview labels: "*" matches any run of characters, "?" one
// character, "[...]" one character of a class (ranges such as "a-z"; "[!...]" takes the
// complement; a "]" right after the opening bracket or "!" is a member). Every other character
// stands for itself. Matching is case-sensitive and covers the whole label; characters are
// UTF-8 code points (a bad sequence counts as one U+FFFD).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::util {

class GlobPattern {
 public:
  // An unclosed bracket is an error.
  static std::expected<GlobPattern, std::string> compile(std::string_view pattern);

  bool matches(std::string_view label) const;
  const std::string& source() const { return source_; }

 private:
  struct Token {
    enum class Kind { literal, any_one, any_run, char_class } kind;
    char32_t literal = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive
  };
  bool token_matches(const Token& token, char32_t c) const;

  std::string source_;
  std::vector<Token> tokens_;
};

}  // namespace platform::util
