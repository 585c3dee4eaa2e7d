/*
 * Splits one pattern text into component texts with a state machine over its tokens; just the
 * protocol is compiled on the way. The parser moves a token cursor and, at a delimiter of the
 * current state, change_state cuts out the finished component from the input. Where a stretch
 * shows its meaning only at its end, such as a scheme before ":" or a user name before "@", the
 * parser scans ahead, rewinds to the start of the stretch and reads it again in the right state.
 */
#include "platform/url/pattern_constructor.h"

#include <vector>

#include "platform/url/pattern_canonicalize.h"
#include "platform/url/pattern_tokenizer.h"

namespace platform::url::pattern {
namespace {

// In init no scheme has been found yet; in authority the text after the scheme may still turn out
// to be user info or a host.
enum class State {
  init, protocol, authority, username, password, hostname, port, pathname, search, hash, done,
};

// Gives nothing for init, authority and done, so leaving those states stores no text.
std::optional<ComponentIndex> component_of(State s) {
  switch (s) {
    case State::protocol: return kProtocol;
    case State::username: return kUsername;
    case State::password: return kPassword;
    case State::hostname: return kHostname;
    case State::port: return kPort;
    case State::pathname: return kPathname;
    case State::search: return kSearch;
    case State::hash: return kHash;
    default: return std::nullopt;
  }
}

class ConstructorParser {
 public:
  ConstructorParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  std::expected<ComponentTexts, std::string> run() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::end) {
        // No ":" was found outside braces, so the text has no scheme or host and is read again
        // from its start as a hash, search or path.
        if (state_ == State::init) {
          rewind();
          if (is_char(index_, "#")) change_state(State::hash, 1);
          else if (is_search_prefix()) change_state(State::search, 1);
          else change_state(State::pathname, 0);
          index_ += increment_;
          continue;
        }
        if (state_ == State::authority) {
          rewind_and_set_state(State::hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      // Delimiters inside braces do not split the text; the depth counter lets nested braces close
      // in turn.
      if (tokens_[index_].type == TokenType::open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      switch (state_) {
        case State::init:
          if (is_char(index_, ":")) rewind_and_set_state(State::protocol);
          break;
        case State::protocol:
          if (is_char(index_, ":")) {
            // Compiled ahead of the other components because the choice of the next state depends
            // on which schemes it can match.
            const auto protocol =
                Component::compile(component_text(), canonicalize_protocol, kDefaultOptions);
            if (!protocol) return std::unexpected(protocol.error());
            protocol_is_special_ = matches_special_scheme(*protocol);
            State next = State::pathname;
            std::size_t skip = 1;
            if (is_char(index_ + 1, "/") && is_char(index_ + 2, "/")) {
              next = State::authority;
              skip = 3;
            } else if (protocol_is_special_) {
              next = State::authority;
            }
            change_state(next, skip);
          }
          break;
        case State::authority:
          if (is_char(index_, "@")) rewind_and_set_state(State::username);
          else if (is_char(index_, "/") || is_search_prefix() || is_char(index_, "#")) {
            rewind_and_set_state(State::hostname);
          }
          break;
        case State::username:
          if (is_char(index_, ":")) change_state(State::password, 1);
          else if (is_char(index_, "@")) change_state(State::hostname, 1);
          break;
        case State::password:
          if (is_char(index_, "@")) change_state(State::hostname, 1);
          break;
        case State::hostname:
          // In "[::1]:80" the colons inside the brackets are at depth 1 and stay in the host; the
          // last one is at depth 0 and starts the port.
          if (is_char(index_, "[")) ++ipv6_depth_;
          else if (is_char(index_, "]")) --ipv6_depth_;
          else if (is_char(index_, ":") && ipv6_depth_ == 0) change_state(State::port, 1);
          else if (is_char(index_, "/")) change_state(State::pathname, 0);
          else if (is_search_prefix()) change_state(State::search, 1);
          else if (is_char(index_, "#")) change_state(State::hash, 1);
          break;
        case State::port:
          if (is_char(index_, "/")) change_state(State::pathname, 0);
          else if (is_search_prefix()) change_state(State::search, 1);
          else if (is_char(index_, "#")) change_state(State::hash, 1);
          break;
        case State::pathname:
          if (is_search_prefix()) change_state(State::search, 1);
          else if (is_char(index_, "#")) change_state(State::hash, 1);
          break;
        case State::search:
          if (is_char(index_, "#")) change_state(State::hash, 1);
          break;
        case State::hash:
        case State::done:
          break;
      }
      index_ += increment_;
    }
    if (result_[kHostname] && !result_[kPort]) result_[kPort] = "";
    return std::move(result_);
  }

 private:
  // Clamps to the last token, so looking two tokens past a final ":" stays in range; tokens_ must
  // not be empty.
  const Token& safe_token(std::size_t i) const {
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }

  // A character token (plain, escaped or invalid) whose text is `value`.
  bool is_char(std::size_t i, std::string_view value) const {
    const Token& t = safe_token(i);
    return t.value == value &&
           (t.type == TokenType::character || t.type == TokenType::escaped_character ||
            t.type == TokenType::invalid_character);
  }

  // "?" starts the search unless it is the modifier of the token before it.
  bool is_search_prefix() const {
    if (is_char(index_, "?")) return true;
    // A "?" may also be a modifier token, which is_char refuses, so the token before it decides:
    // in ":id?" it follows a name and stays a modifier.
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    const TokenType previous = safe_token(index_ - 1).type;
    return !(previous == TokenType::name || previous == TokenType::regexp ||
             previous == TokenType::close || previous == TokenType::asterisk);
  }

  // Cuts from the input, not from token values, so escapes and braces survive for the later
  // compile. The current token is left out.
  std::string component_text() const {
    const std::size_t begin = safe_token(component_start_).index;
    const std::size_t end = tokens_[index_].index;
    return std::string(input_.substr(begin, end - begin));
  }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }

  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }

  void change_state(State next, std::size_t skip) {
    if (const auto c = component_of(state_)) result_[*c] = component_text();
    if (state_ != State::init && next != State::done) {
      const bool before_host = state_ == State::protocol || state_ == State::authority ||
                               state_ == State::username || state_ == State::password;
      const bool before_path = before_host || state_ == State::hostname || state_ == State::port;
      if (before_host && (next == State::port || next == State::pathname ||
                          next == State::search || next == State::hash) &&
          !result_[kHostname]) {
        result_[kHostname] = "";
      }
      if (before_path && (next == State::search || next == State::hash) && !result_[kPathname]) {
        result_[kPathname] = protocol_is_special_ ? "/" : "";
      }
      if ((before_path || state_ == State::pathname) && next == State::hash && !result_[kSearch]) {
        result_[kSearch] = "";
      }
    }
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    // Keeps the loop from stepping over the first token of the new component.
    increment_ = 0;
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  ComponentTexts result_;
  // These count tokens, not bytes; byte offsets come from Token::index.
  std::size_t component_start_ = 0, index_ = 0, increment_ = 1;
  int group_depth_ = 0, ipv6_depth_ = 0;
  bool protocol_is_special_ = false;
  State state_ = State::init;
};

}  // namespace

// Tries the compiled matcher on each scheme, so "http{s}?" and "*" count as special too.
bool matches_special_scheme(const Component& protocol) {
  for (const std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.matches(scheme)) return true;
  }
  return false;
}

std::expected<ComponentTexts, std::string> parse_constructor_string(std::string_view input) {
  auto tokens = tokenize(input, TokenizePolicy::lenient);
  if (!tokens) return std::unexpected(tokens.error());
  return ConstructorParser(input, std::move(*tokens)).run();
}

}  // namespace platform::url::pattern
