/*
 * Turns a component's pattern string into a list of parts, and the parts into a regular expression
 * or a normalised pattern string. The Parser walks the strict token list once, gathering plain
 * text in a pending buffer that is encoded and flushed as one fixed part before a matching group
 * is added. Both generators read the same parts and must be given the options used for parsing,
 * because wildcard parts carry no expression text of their own and are rebuilt from the delimiter.
 */
#include "platform/url/pattern_parser.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/url/pattern_tokenizer.h"
#include "platform/url/utf8.h"

namespace platform::url::pattern {
namespace {

// Also compared with custom expressions, so "(.*)" ends up as the same kind of part as "*".
constexpr std::string_view kFullWildcard = ".*";

using Failure = std::unexpected<std::string>;

// Works byte by byte, which is sound for UTF-8 because the specials are ASCII and no byte of a
// multi-byte character is.
std::string escape(std::string_view text, std::string_view specials) {
  std::string out;
  for (const char c : text) {
    if (specials.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string escape_regexp(std::string_view text) { return escape(text, ".+*?^${}()[]|/\\"); }
std::string escape_pattern(std::string_view text) { return escape(text, "+*?:{}()\\"); }

// For the delimiter "/" this is "[^\/]+?": at least one character, as few as will do, none of them
// a "/".
std::string segment_wildcard(const Options& options) {
  return "[^" + escape_regexp(options.delimiter) + "]+?";
}

std::string_view modifier_text(Modifier m) {
  switch (m) {
    case Modifier::optional: return "?";
    case Modifier::zero_or_more: return "*";
    case Modifier::one_or_more: return "+";
    case Modifier::none: break;
  }
  return "";
}

char32_t first_code_point(std::string_view s) {
  std::size_t pos = 0;
  return utf8::next(s, pos);
}

// Needs a non-empty string, as size() - 1 would wrap around. Steps back over continuation bytes
// (10xxxxxx) to the lead byte: for "é", C3 A9, from A9 to C3.
char32_t last_code_point(std::string_view s) {
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return first_code_point(s.substr(start));
}

// Used on group names: unnamed groups are numbered from 0, so a leading digit marks a name that
// was not written in the pattern.
bool starts_with_digit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

class Parser {
 public:
  Parser(std::vector<Token> tokens, const Options& options, Encoder encode)
      : tokens_(std::move(tokens)), options_(options), encode_(encode),
        segment_wildcard_(segment_wildcard(options)) {}

  std::expected<std::vector<Part>, std::string> run() {
    while (index_ < tokens_.size()) {
      // One character is taken before looking for a group because it may be the group's prefix.
      // With the prefix option "/", "/books/:id" gathers "/books" as pending text, then the second
      // "/" becomes the prefix of "id". In "a:id" the "a" differs from the option and stays fixed
      // text.
      const Token* char_token = consume(TokenType::character);
      const Token* name_token = consume(TokenType::name);
      const Token* regexp_token = consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_token) {
        std::string prefix = char_token ? char_token->value : "";
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        if (auto ok = flush_pending(); !ok) return Failure(ok.error());
        const Token* modifier = consume_modifier();
        if (auto ok = add_part(prefix, name_token, regexp_token, "", modifier); !ok) {
          return Failure(ok.error());
        }
        continue;
      }
      // The character may already be consumed above, so it has to be used here or it would be
      // lost.
      const Token* fixed = char_token ? char_token : consume(TokenType::escaped_character);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      // A brace group holds text, at most one matching group, then text. Without a matching group
      // the first consume_text() takes everything and the suffix is empty. A nested "{" fails the
      // check for the closing brace, and the error gives the offset of the outer one.
      if (const Token* open = consume(TokenType::open)) {
        const std::string prefix = consume_text();
        name_token = consume(TokenType::name);
        regexp_token = consume_regexp_or_wildcard(name_token);
        const std::string suffix = consume_text();
        if (!consume(TokenType::close)) return unexpected_token(open->index);
        const Token* modifier = consume_modifier();
        if (auto ok = add_part(prefix, name_token, regexp_token, suffix, modifier); !ok) {
          return Failure(ok.error());
        }
        continue;
      }
      // Just the end token may remain here; consuming it ends the loop. A modifier with nothing
      // before it, such as a leading "+", lands here as an error.
      if (auto ok = flush_pending(); !ok) return Failure(ok.error());
      if (!consume(TokenType::end)) return unexpected_token(tokens_[index_].index);
    }
    return std::move(parts_);
  }

 private:
  // The pointer leads into tokens_, which must not change while it is in use.
  const Token* consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }

  // "*" has a token type of its own since it is a wildcard or a modifier by position; here, behind
  // a group, it is a modifier.
  const Token* consume_modifier() {
    const Token* t = consume(TokenType::other_modifier);
    return t ? t : consume(TokenType::asterisk);
  }

  // After a name "*" is left for consume_modifier(), so ":id*" repeats the name. In "**" the first
  // is the wildcard and the second its modifier.
  const Token* consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = consume(TokenType::regexp);
    if (!name_token && !t) t = consume(TokenType::asterisk);
    return t;
  }

  std::string consume_text() {
    std::string text;
    for (;;) {
      const Token* t = consume(TokenType::character);
      if (!t) t = consume(TokenType::escaped_character);
      if (!t) return text;
      text += t->value;
    }
  }

  Failure unexpected_token(std::size_t at) const {
    return Failure(fmt::format("unexpected token in pattern at offset {}", at));
  }

  // Encodes the gathered text in one call, so the encoder sees the whole run and not single
  // characters.
  std::expected<void, std::string> flush_pending() {
    if (pending_.empty()) return {};
    auto encoded = encode_(pending_);
    if (!encoded) return Failure(encoded.error());
    pending_.clear();
    parts_.push_back({PartType::fixed_text, std::move(*encoded), Modifier::none, "", "", ""});
    return {};
  }

  std::expected<void, std::string> add_part(const std::string& prefix, const Token* name_token,
                                            const Token* regexp_token, const std::string& suffix,
                                            const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token) {
      modifier = modifier_token->value == "?"   ? Modifier::optional
                 : modifier_token->value == "*" ? Modifier::zero_or_more
                                                : Modifier::one_or_more;
    }
    // Braces without a group or modifier are plain text: "a{b}c" becomes the single fixed part
    // "abc".
    if (!name_token && !regexp_token && modifier == Modifier::none) {
      pending_ += prefix;
      return {};
    }
    // Pending text stands before this part in the pattern, so it has to enter parts_ first.
    if (auto ok = flush_pending(); !ok) return ok;
    if (!name_token && !regexp_token) {
      // "{}?" adds nothing.
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return Failure(encoded.error());
      parts_.push_back({PartType::fixed_text, std::move(*encoded), modifier, "", "", ""});
      return {};
    }
    std::string regexp;
    if (!regexp_token) regexp = segment_wildcard_;
    else if (regexp_token->type == TokenType::asterisk) regexp = kFullWildcard;
    else regexp = regexp_token->value;
    PartType type = PartType::regexp;
    // An expression written out by hand that equals a wildcard is stored as that wildcard, with
    // its text cleared.
    if (regexp == segment_wildcard_) {
      type = PartType::segment_wildcard;
      regexp.clear();
    } else if (regexp == kFullWildcard) {
      type = PartType::full_wildcard;
      regexp.clear();
    }
    std::string name;
    if (name_token) name = name_token->value;
    else name = std::to_string(next_numeric_name_++);
    if (std::any_of(parts_.begin(), parts_.end(), [&](const Part& p) { return p.name == name; })) {
      return Failure(fmt::format("duplicate group name \"{}\" in pattern", name));
    }
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return Failure(encoded_prefix.error());
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return Failure(encoded_suffix.error());
    parts_.push_back({type, std::move(regexp), modifier, std::move(name),
                      std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
  }

  std::vector<Token> tokens_;
  // A reference, so the caller's options must outlive the parser.
  const Options& options_;
  Encoder encode_;
  const std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
};

}  // namespace

std::expected<std::vector<Part>, std::string> parse_pattern_string(std::string_view input,
                                                                   const Options& options,
                                                                   Encoder encode) {
  auto tokens = tokenize(input, TokenizePolicy::strict);
  if (!tokens) return Failure(tokens.error());
  return Parser(std::move(*tokens), options, encode).run();
}

// With "/" as prefix and delimiter, "/books/:id" gives "^\/books(?:\/([^\/]+?))$". Helper groups
// are written "(?:", so this function adds one capture for each part that is not fixed text, in
// the order of the parts.
std::string generate_regexp(const std::vector<Part>& parts, const Options& options) {
  // URL components hold no line breaks, so "." serves for the standard's "[^]" (any
  // character) when there is no delimiter; ICU reads "[^]" otherwise.
  const std::string segment = options.delimiter.empty() ? ".+?" : segment_wildcard(options);
  std::string out = "^";
  for (const Part& part : parts) {
    const std::string_view modifier = modifier_text(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) out += escape_regexp(part.value);
      else out += "(?:" + escape_regexp(part.value) + ")" + std::string(modifier);
      continue;
    }
    std::string value = part.value;
    if (part.type == PartType::segment_wildcard) value = segment;
    else if (part.type == PartType::full_wildcard) value = kFullWildcard;
    const bool single = part.modifier == Modifier::none || part.modifier == Modifier::optional;
    // A repeated value gets a capture around the whole repetition; otherwise the group would hold
    // just its last round.
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) out += "(" + value + ")" + std::string(modifier);
      else out += "((?:" + value + ")" + std::string(modifier) + ")";
      continue;
    }
    const std::string prefix = escape_regexp(part.prefix), suffix = escape_regexp(part.suffix);
    if (single) {
      out += "(?:" + prefix + "(" + value + ")" + suffix + ")" + std::string(modifier);
      continue;
    }
    // Between two rounds stand the suffix of one and the prefix of the next, inside the capture.
    // "/:p+" becomes "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which matches "/a/b" and captures
    // "a/b".
    out += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" +
           suffix + ")";
    // The expression above needs one round, so zero rounds are allowed by making all of it
    // optional, prefix and suffix included.
    if (part.modifier == Modifier::zero_or_more) out += "?";
  }
  return out + "$";
}

// Writes the short form of each part and adds braces where the bare text would be read back as
// something else.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    const std::string_view modifier = modifier_text(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) out += escape_pattern(part.value);
      else out += "{" + escape_pattern(part.value) + "}" + std::string(modifier);
      continue;
    }
    const bool custom_name = !starts_with_digit(part.name);
    // A suffix, or a prefix other than the default one, can be written only inside braces, as in
    // "{v:id}".
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // Guards the end of a bare name. "{:id}s" without braces would read as the name "ids", and
    // "{:id}(x)" would make "(x)" the expression of "id" instead of a group of its own.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == Modifier::none && next && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping =
            !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = starts_with_digit(next->name);
      }
    }
    // In "/{:id}" the "/" is fixed text; without the braces it would be taken as the prefix of
    // "id". The test for an empty value also protects last_code_point().
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::fixed_text && !previous->value.empty() &&
        !options.prefix.empty() &&
        last_code_point(previous->value) == first_code_point(options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) out += "{";
    out += escape_pattern(part.prefix);
    if (custom_name) out += ":" + part.name;
    if (part.type == PartType::regexp) {
      out += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      // An unnamed segment wildcard has no short form, so its expression is written out.
      out += "(" + segment_wildcard(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      // "*" is used where it cannot be taken for a modifier. Right after a group without a
      // modifier, as in "(a)(.*)", or after its own name, as in ":rest(.*)", the long form is
      // needed.
      if (!custom_name && (!previous || previous->type == PartType::fixed_text ||
                           previous->modifier != Modifier::none || needs_grouping ||
                           !part.prefix.empty())) {
        out += "*";
      } else {
        out += "(" + std::string(kFullWildcard) + ")";
      }
    }
    // The backslash ends the name: "{:id\s}" keeps the suffix "s" apart from "id".
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      out += "\\";
    }
    out += escape_pattern(part.suffix);
    if (needs_grouping) out += "}";
    out += modifier;
  }
  return out;
}

}  // namespace platform::url::pattern
