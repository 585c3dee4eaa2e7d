/*
 * Compiles a glob into a list of tokens and matches labels against that list, backtracking only to
 * the last "*". Pattern and label both go through code_points, so a token is compared with a whole
 * character however many bytes it takes.
 */
#include "platform/util/glob.h"

#include <fmt/format.h>
#include <unicode/utf8.h>

namespace platform::util {
namespace {

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < s.size();) {
    UChar32 cp;
    U8_NEXT_OR_FFFD(s.data(), pos, s.size(), cp);
    out.push_back(static_cast<char32_t>(cp));
  }
  return out;
}

}  // namespace

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view pattern) {
  GlobPattern glob;
  glob.source_ = pattern;
  const std::vector<char32_t> cps = code_points(pattern);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    Token token{};
    switch (cps[i]) {
      case U'*':
        token.kind = Token::Kind::any_run;
        break;
      case U'?':
        token.kind = Token::Kind::any_one;
        break;
      case U'[': {
        const std::size_t open = i;
        token.kind = Token::Kind::char_class;
        std::size_t j = i + 1;
        if (j < cps.size() && cps[j] == U'!') {
          token.negated = true;
          ++j;
        }
        const std::size_t first = j;
        // The `j == first` test makes a leading "]" a member: "[]a]" holds "]" and "a", while "[]"
        // runs off the end and is unclosed.
        while (j < cps.size() && (cps[j] != U']' || j == first)) {
          // A "-" just before the closing bracket is no range, so "[a-]" holds "a" and "-".
          if (j + 2 < cps.size() && cps[j + 1] == U'-' && cps[j + 2] != U']') {
            token.ranges.emplace_back(cps[j], cps[j + 2]);
            j += 3;
          } else {
            token.ranges.emplace_back(cps[j], cps[j]);
            ++j;
          }
        }
        if (j >= cps.size()) {
          return std::unexpected(
              fmt::format("invalid glob pattern \"{}\": unclosed bracket at {}", pattern, open));
        }
        // Leaves `i` on the "]", which the loop's own increment then passes.
        i = j;
        break;
      }
      default:
        token.kind = Token::Kind::literal;
        token.literal = cps[i];
    }
    glob.tokens_.push_back(std::move(token));
  }
  return glob;
}

bool GlobPattern::token_matches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Token::Kind::literal: return token.literal == c;
    case Token::Kind::any_one: return true;
    case Token::Kind::any_run: return true;
    case Token::Kind::char_class:
      for (const auto& [lo, hi] : token.ranges) {
        if (c >= lo && c <= hi) return !token.negated;
      }
      return token.negated;
  }
  return false;
}

bool GlobPattern::matches(std::string_view label) const {
  const std::vector<char32_t> text = code_points(label);
  // Greedy match with one backtrack point: the last "*" seen and where its run ends.
  std::size_t t = 0, p = 0;
  // tokens_.size() is no valid token index, so it stands for "no star seen yet".
  std::size_t star = tokens_.size(), star_text = 0;
  while (t < text.size()) {
    // Tested ahead of token_matches, which would make the star consume exactly one character. The
    // run starts empty and grows only on a mismatch.
    if (p < tokens_.size() && tokens_[p].kind == Token::Kind::any_run) {
      star = p++;
      star_text = t;
    } else if (p < tokens_.size() && token_matches(tokens_[p], text[t])) {
      ++p, ++t;
    } else if (star != tokens_.size()) {
      // Gives the last star one more character and retries behind it. "*ab" on "aab" matches "a",
      // fails on the second "a", then restarts at index 1 and succeeds. Earlier stars need no
      // retry, since the last one can absorb whatever they would have.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::Kind::any_run) ++p;
  // Tokens left over mean the label was too short: "a*" matches "a", "a?" does not.
  return p == tokens_.size();
}

}  // namespace platform::util
