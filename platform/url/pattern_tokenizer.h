// The URL Pattern tokenizer: splits a pattern string into tokens ("{", "}", regexp groups,
// ":name", plain and escaped characters, modifiers, "*", end). The strict policy fails on a
// bad token; the lenient one (used for constructor strings) keeps it as an invalid-char token.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace platform::url::pattern {

enum class TokenType {
  open, close, regexp, name, character, escaped_character, other_modifier, asterisk, end,
  invalid_character,
};

struct Token {
  TokenType type;
  std::size_t index;  // byte offset in the pattern where the token starts
  std::string value;
};

enum class TokenizePolicy { strict, lenient };

std::expected<std::vector<Token>, std::string> tokenize(std::string_view input,
                                                        TokenizePolicy policy);

// Whether `cp` may stand in a group name (first: ID_Start, "$", "_"; later also ID_Continue,
// ZWNJ and ZWJ).
bool is_valid_name_code_point(char32_t cp, bool first);

}  // namespace platform::url::pattern
