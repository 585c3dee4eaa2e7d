/*
 * Cuts a URL pattern into tokens in one left-to-right pass over UTF-8 text. The loop reads a code
 * point at the current offset, and each branch either adds a token or rejects the text through one
 * shared helper, where the policy decides between failing and going on. Adding a token is what
 * moves the offset, so a branch has to add one before it continues. A successful run closes with
 * an end token that holds empty text at the input's length.
 */
#include "platform/url/pattern_tokenizer.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "platform/url/utf8.h"

namespace platform::url::pattern {

bool is_valid_name_code_point(char32_t cp, bool first) {
  if (cp == U'$' || cp == U'_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_START);
  return cp == 0x200C || cp == 0x200D ||
         u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_CONTINUE);
}

std::expected<std::vector<Token>, std::string> tokenize(std::string_view input,
                                                        TokenizePolicy policy) {
  std::vector<Token> tokens;
  std::size_t index = 0;
  const std::size_t n = input.size();
  // Stores the token at the current `index` before moving on to `next`. Start and value may lie
  // apart: for ":id" at offset 0 the token starts at 0 while its value "id" begins at 1.
  const auto add = [&](TokenType type, std::size_t next, std::size_t value_pos,
                       std::size_t value_length) {
    tokens.push_back({type, index, std::string(input.substr(value_pos, value_length))});
    index = next;
  };
  // A bad token: fatal when strict, else kept as an invalid-char token.
  const auto bad = [&](std::size_t next, std::size_t value_pos) -> bool {
    if (policy == TokenizePolicy::strict) return false;
    add(TokenType::invalid_character, next, value_pos, next - value_pos);
    return true;
  };
  const auto failure = [&](std::size_t at) {
    return std::unexpected(fmt::format("invalid pattern syntax at offset {}", at));
  };

  while (index < n) {
    std::size_t next = index;
    const char32_t cp = utf8::next(input, next);
    switch (cp) {
      case U'*': add(TokenType::asterisk, next, index, next - index); continue;
      case U'+':
      case U'?': add(TokenType::other_modifier, next, index, next - index); continue;
      case U'{': add(TokenType::open, next, index, next - index); continue;
      case U'}': add(TokenType::close, next, index, next - index); continue;
      case U'\\': {
        if (next == n) {
          if (!bad(next, index)) return failure(index);
          continue;
        }
        const std::size_t escaped = next;
        utf8::next(input, next);
        add(TokenType::escaped_character, next, escaped, next - escaped);
        continue;
      }
      case U':': {
        const std::size_t name_start = next;
        std::size_t name_end = name_start;
        while (name_end < n) {
          std::size_t after = name_end;
          if (!is_valid_name_code_point(utf8::next(input, after), name_end == name_start)) break;
          name_end = after;
        }
        if (name_end == name_start) {
          if (!bad(name_start, index)) return failure(index);
          continue;
        }
        add(TokenType::name, name_end, name_start, name_end - name_start);
        continue;
      }
      case U'(': {
        int depth = 1;
        const std::size_t start = next;
        std::size_t pos = start;
        bool error = false;
        while (pos < n) {
          std::size_t after = pos;
          char32_t c = utf8::next(input, after);
          // A "?" right after the opening parenthesis makes the group bad, as does any non-ASCII
          // code point: "(?:a)" is refused while "((?:a))" passes.
          if (c > 0x7F || (pos == start && c == U'?')) {
            error = true;
            break;
          }
          if (c == U'\\') {
            if (after == n) {
              error = true;
              break;
            }
            // The escaped character is consumed here, so it cannot change the depth: "(\))" is one
            // group with the value "\)".
            c = utf8::next(input, after);
            if (c > 0x7F) {
              error = true;
              break;
            }
            pos = after;
            continue;
          }
          if (c == U')') {
            if (--depth == 0) {
              pos = after;
              break;
            }
          } else if (c == U'(') {
            ++depth;
            // A group inside a regexp must not capture: "(?".
            if (after == n || input[after] != '?') {
              error = true;
              break;
            }
          }
          pos = after;
        }
        // `pos` stands after the closing ")", hence the minus 1: "(ab)" gives 4 - 1 - 1 = 2, and
        // "()" gives 0 and is bad. The subtraction is reached only with depth 0, so it cannot wrap
        // below zero.
        if (error || depth != 0 || pos - start - 1 == 0) {
          // The invalid token covers just the "(", so the lenient policy reads what follows it
          // again as ordinary pattern text.
          if (!bad(start, index)) return failure(index);
          continue;
        }
        add(TokenType::regexp, pos, start, pos - start - 1);
        continue;
      }
      default:
        add(TokenType::character, next, index, next - index);
    }
  }
  add(TokenType::end, index, index, 0);
  return tokens;
}

}  // namespace platform::url::pattern
