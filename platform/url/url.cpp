/*
 * Turns a string, with or without a base URL, into a Url record, and the record back into text.
 * The input is trimmed and repaired first; then a state machine walks over it by position, filling
 * scheme, authority, path, query and fragment and taking from the base what the input leaves out.
 * The finished record is serialized once into its stored href. Bad input comes back as an error
 * string in the result. Accessors build their text from the stored fields, so they show the
 * normalized parts and not the input's spelling.
 */
#include "platform/url/url.h"

#include <cstdint>
#include <limits>

#include "platform/url/host.h"
#include "platform/url/percent_encode.h"
#include "platform/url/url_errors.h"
#include "platform/url/url_path.h"
#include "platform/url/utf8.h"

namespace platform::url {
namespace {

using Failure = std::unexpected<std::string>;
Failure fail(std::string_view text) { return Failure(std::string(text)); }

constexpr int kEof = -1;
constexpr std::size_t kMaxLength = std::numeric_limits<uint32_t>::max();

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c); }

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// A Windows drive letter at the start of `s`, alone or followed by / \ ? or #.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Stricter than the test above: "C:" passes, "C|" does not. It is applied to the first path
// segment of a base URL.
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// Leading and trailing C0 controls and spaces go, tabs and newlines anywhere go, and bad
// UTF-8 becomes U+FFFD. Input that needs none of it (the usual case) is not copied: the view
// points into `input`, otherwise into `storage`.
std::string_view preprocess(std::string_view input, std::string& storage) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  const std::string_view trimmed = input.substr(begin, end - begin);
  bool ascii = true, has_tab_or_newline = false;
  for (const char c : trimmed) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b < 0x80) continue;  // the usual, quick to pass over
    if (b >= 0x80) ascii = false;
    else if (c == '\t' || c == '\n' || c == '\r') has_tab_or_newline = true;
  }
  if (!has_tab_or_newline) {
    if (ascii) return trimmed;
    storage = utf8::repair(trimmed);
    return storage;
  }
  // Tabs and newlines go before the UTF-8 repair, so a sequence split by a newline, such as C3 0A
  // A9, is joined to C3 A9 and survives as "é".
  std::string kept;
  kept.reserve(trimmed.size());
  for (const char c : trimmed) {
    if (c != '\t' && c != '\n' && c != '\r') kept += c;
  }
  storage = utf8::repair(kept);
  return storage;
}

}  // namespace

class UrlParser {
 public:
  static std::expected<Url, std::string> run(std::string_view raw, const Url* base);
};

std::expected<Url, std::string> UrlParser::run(std::string_view raw, const Url* base) {
  if (raw.size() > kMaxLength) return fail(errors::too_long);
  // `input` may point into `storage`, so `storage` has to live until parsing is done.
  std::string storage;
  const std::string_view input = preprocess(raw, storage);
  const auto n = static_cast<std::ptrdiff_t>(input.size());

  enum class State {
    scheme_start, scheme, no_scheme, special_relative_or_authority, path_or_authority, relative,
    relative_slash, special_authority_slashes, special_authority_ignore_slashes, authority, host,
    port, file, file_slash, file_host, path_start, path, opaque_path, query, fragment,
  };
  Url url;
  State state = State::scheme_start;
  // Shared by the scheme, port, file host and path states. A state that finishes with it must
  // leave it empty, or its text would run into the first path segment; a drive letter found in
  // file_host is left there for just that reason.
  std::string buffer;
  bool special = false, at_sign_seen = false, inside_brackets = false, password_seen = false;
  std::ptrdiff_t p = 0;  // the position read
  const auto at = [&](std::ptrdiff_t i) {
    // The cast keeps bytes from 0x80 up positive, so that byte 0xFF is not taken for kEof, which
    // is -1.
    return i < n ? static_cast<int>(static_cast<unsigned char>(input[i])) : kEof;
  };
  const auto rest = [&](std::ptrdiff_t i) {
    return i < n ? input.substr(i) : std::string_view();
  };
  // The text from `from` up to `p`, where a run of ordinary characters stopped.
  const auto run_from = [&](std::ptrdiff_t from) {
    return input.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(p - from));
  };
  const auto ends_authority_at = [&](std::ptrdiff_t i) {
    const int c = at(i);
    return c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
  };
  const auto set_scheme = [&](std::string scheme) {
    url.scheme_ = std::move(scheme);
    // `special` must follow the scheme, because it decides whether "\" acts as "/", whether the
    // host may be empty and how the query is escaped. Set the scheme through this helper, not
    // directly.
    special = is_special_scheme(url.scheme_);
  };
  // Needs a base. The states that call it are reached only after no_scheme or the scheme state has
  // found `base` non-null.
  const auto copy_authority = [&] {
    url.username_ = base->username_;
    url.password_ = base->password_;
    url.host_ = base->host_;
    url.port_ = base->port_;
  };

  // Each turn handles the character at `p`, and the loop then steps on. A state that does `--p`
  // hands the same character to the next state. The end test stands after the switch, so a state
  // sees kEof once, and a `--p` at the end gives the next state its turn with kEof too.
  for (;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::scheme_start:
        if (is_alpha(c)) {
          buffer += to_lower(c);
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += to_lower(c);
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          // A moved-from string has an unspecified value, so it is cleared before other states
          // append to it.
          buffer.clear();
          if (url.scheme_ == "file") {
            state = State::file;
          } else if (special && base != nullptr && base->scheme_ == url.scheme_) {
            state = State::special_relative_or_authority;
          } else if (special) {
            state = State::special_authority_slashes;
          } else if (at(p + 1) == '/') {
            state = State::path_or_authority;
            // Steps over the first "/" so that the next state looks at the character after it: a
            // second "/" starts an authority, anything else a path.
            ++p;
          } else {
            url.opaque_path_ = true;
            // An opaque path is kept as one string in path_[0], which has to exist before the
            // opaque_path state appends to it.
            url.path_.assign(1, std::string());
            state = State::opaque_path;
          }
        } else {
          buffer.clear();
          state = State::no_scheme;
          // What looked like a scheme was not one, as in "a/b". The loop's `++p` brings the
          // position back to 0, and the whole input is read again as relative.
          p = -1;
        }
        break;

      case State::no_scheme:
        if (base == nullptr) return fail(errors::relative_without_base);
        // An opaque path has no segments to resolve against, so such a base accepts nothing but a
        // fragment: "#x" works, while "x" and an empty input fail.
        if (base->opaque_path_ && c != '#') return fail(errors::relative_with_opaque_base);
        if (base->opaque_path_) {
          set_scheme(base->scheme_);
          url.path_ = base->path_;
          url.opaque_path_ = true;
          url.query_ = base->query_;
          url.fragment_ = "";
          state = State::fragment;
        } else {
          state = base->scheme_ != "file" ? State::relative : State::file;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative:
        set_scheme(base->scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = State::relative_slash;
        } else {
          // Path and query are taken over as well, but not the base's fragment, so an empty input
          // gives the base URL without its fragment.
          copy_authority();
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = "";
            state = State::query;
          } else if (c == '#') {
            url.fragment_ = "";
            state = State::fragment;
          } else if (c != kEof) {
            url.query_.reset();
            shorten_path(url.path_, false);
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        if (special && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          copy_authority();
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && at(p + 1) == '/') ++p;
        else --p;
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      // Each turn reads up to the next "@" or the end of the authority. Text before an "@" is
      // userinfo. Text with no "@" after it is host and port, so the position goes back to its
      // start for the host state.
      case State::authority: {
        const std::ptrdiff_t start = p;
        while (at(p) != '@' && !ends_authority_at(p)) ++p;
        const std::string_view text = run_from(start);
        if (at(p) == '@') {
          // An earlier "@" turns out to belong to the userinfo, since another follows. For
          // "u:a@b@h" the password grows from "a" to "a%40b" and the host is "h".
          if (at_sign_seen) (password_seen ? url.password_ : url.username_) += "%40";
          at_sign_seen = true;
          // The first ':' of the userinfo, wherever it stands, starts the password.
          std::string_view password = text;
          if (!password_seen) {
            const std::size_t colon = text.find(':');
            percent_encode_append(url.username_, text.substr(0, colon), EncodeSet::userinfo);
            password_seen = colon != std::string_view::npos;
            password = password_seen ? text.substr(colon + 1) : std::string_view();
          }
          percent_encode_append(url.password_, password, EncodeSet::userinfo);
        } else {
          if (at_sign_seen && text.empty()) return fail(errors::empty_host);
          p = start - 1;
          state = State::host;
        }
        break;
      }

      case State::host: {
        const std::ptrdiff_t start = p;
        for (;; ++p) {
          const int h = at(p);
          // Inside brackets a ":" belongs to the address, as in "[::1]:80", where the one after
          // "]" ends the host.
          if ((h == ':' && !inside_brackets) || ends_authority_at(p)) break;
          if (h == '[') inside_brackets = true;
          if (h == ']') inside_brackets = false;
        }
        const std::string_view text = run_from(start);
        if (at(p) == ':') {
          if (text.empty()) return fail(errors::empty_host);
          state = State::port;
        } else {
          if (special && text.empty()) return fail(errors::empty_host);
          state = State::path_start;
          --p;
        }
        auto host = parse_host(text, !special);
        if (!host) return Failure(std::move(host.error()));
        url.host_ = std::move(*host);
        break;
      }

      case State::port:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (ends_authority_at(p)) {
          // A ":" with no digits after it is accepted and leaves the port unset.
          if (!buffer.empty()) {
            uint32_t value = 0;
            for (const char d : buffer) {
              value = value * 10 + (d - '0');
              // Testing after each digit keeps `value` at 655359 or less, so a long run of digits
              // cannot overflow it. Leading zeros do no harm: "00080" is 80.
              if (value > 65535) return fail(errors::invalid_port);
            }
            const auto port = static_cast<uint16_t>(value);
            if (default_port(url.scheme_) == port) url.port_.reset();
            else url.port_ = port;
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return fail(errors::invalid_port);
        }
        break;

      case State::file:
        set_scheme("file");
        url.host_ = "";
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base != nullptr && base->scheme_ == "file") {
          url.host_ = base->host_;
          url.path_ = base->path_;
          url.query_ = base->query_;
          if (c == '?') {
            url.query_ = "";
            state = State::query;
          } else if (c == '#') {
            url.fragment_ = "";
            state = State::fragment;
          } else if (c != kEof) {
            url.query_.reset();
            // Input with its own drive letter replaces the base path entirely; other input
            // replaces just its last part.
            if (!starts_with_windows_drive_letter(rest(p))) shorten_path(url.path_, true);
            else url.path_.clear();
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base != nullptr && base->scheme_ == "file") {
            url.host_ = base->host_;
            if (!starts_with_windows_drive_letter(rest(p)) && !base->path_.empty() &&
                is_normalized_windows_drive_letter(base->path_[0])) {
              url.path_.push_back(base->path_[0]);
            }
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::path;  // the buffer starts the path
          } else if (buffer.empty()) {
            url.host_ = "";
            state = State::path_start;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return Failure(std::move(host.error()));
            if (*host == "localhost") host->clear();
            url.host_ = std::move(*host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::path_start:
        if (special) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query_ = "";
          state = State::query;
        } else if (c == '#') {
          url.fragment_ = "";
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path: {
        const std::ptrdiff_t start = p;
        const auto ends_segment = [&](int e) {
          return e == '/' || (special && e == '\\') || e == kEof || e == '?' || e == '#';
        };
        while (!ends_segment(at(p))) ++p;
        percent_encode_append(buffer, run_from(start), EncodeSet::path);
        const int e = at(p);
        // The third argument is true when a slash ended the segment, so that another one follows.
        // The state stays the same in that case, and the loop steps over the slash.
        end_path_segment(url.path_, buffer, e != kEof && e != '?' && e != '#',
                         url.scheme_ == "file");
        if (e == '?') {
          url.query_ = "";
          state = State::query;
        } else if (e == '#') {
          url.fragment_ = "";
          state = State::fragment;
        }
        break;
      }

      case State::opaque_path: {
        const std::ptrdiff_t start = p;
        while (at(p) != '?' && at(p) != '#' && at(p) != kEof) ++p;
        // The smallest set applies here, so spaces and quotes inside an opaque path stay as they
        // are.
        percent_encode_append(url.path_[0], run_from(start), EncodeSet::c0_control);
        if (at(p) == '?') {
          url.query_ = "";
          state = State::query;
        } else if (at(p) == '#') {
          url.fragment_ = "";
          state = State::fragment;
        }
        break;
      }

      case State::query: {
        const std::ptrdiff_t start = p;
        while (at(p) != '#' && at(p) != kEof) ++p;
        percent_encode_append(*url.query_, run_from(start),
                              special ? EncodeSet::special_query : EncodeSet::query);
        if (at(p) == '#') {
          url.fragment_ = "";
          state = State::fragment;
        }
        break;
      }

      case State::fragment: {
        const std::ptrdiff_t start = p;
        // The position moves to the end first because `run_from` reads up to `p`; a further "#" is
        // thus part of the fragment.
        p = n;
        percent_encode_append(*url.fragment_, run_from(start), EncodeSet::fragment);
        break;
      }
    }
    if (p >= n) break;
  }

  url.href_ = url.serialize();
  // An escaped byte takes three, so the href can pass the limit although the input did not.
  if (url.href_.size() > kMaxLength) return fail(errors::too_long);
  return url;
}

std::expected<Url, std::string> Url::parse(std::string_view input, const Url* base) {
  return UrlParser::run(input, base);
}

std::expected<Url, std::string> Url::parse(std::string_view input, std::string_view base) {
  // The base is parsed without a base of its own, so it must be absolute. Its error is returned as
  // it is, and `input` is then not looked at.
  auto parsed_base = UrlParser::run(base, nullptr);
  if (!parsed_base) return parsed_base;
  return UrlParser::run(input, &*parsed_base);
}

std::string Url::serialize(bool exclude_fragment) const {
  std::size_t size = scheme_.size() + 1;
  // An upper bound, to allocate once: 2 for "//", 2 for ":" and "@" around the password, and 6 for
  // the longest port, ":65535".
  if (host_) size += 2 + username_.size() + password_.size() + 2 + host_->size() + 6;
  size += 2;  // "/." in front of a path starting with an empty segment
  for (const std::string& segment : path_) size += segment.size() + 1;
  if (query_) size += 1 + query_->size();
  if (!exclude_fragment && fragment_) size += 1 + fragment_->size();
  std::string out;
  out.reserve(size);
  out += scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without a host, the segments "" and "x" would be written as "//x" and read back as the host
    // "x". The "/." keeps them a path, as in "foo:/.//x". A single empty segment gives just "/"
    // and does not need it.
    out += "/.";
  }
  append_path(out);
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (!exclude_fragment && fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

const std::string& Url::host() const {
  static const std::string kNone;
  return host_ ? *host_ : kNone;
}

// An opaque path counts as having no segments; its text is available through path().
const std::vector<std::string>& Url::path_segments() const {
  static const std::vector<std::string> kNone;
  return opaque_path_ ? kNone : path_;
}

std::string Url::path() const {
  std::string out;
  append_path(out);
  return out;
}

void Url::append_path(std::string& out) const {
  if (opaque_path_) {
    if (!path_.empty()) out += path_[0];
    return;
  }
  for (const std::string& segment : path_) {
    out += '/';
    out += segment;
  }
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::protocol() const { return scheme_ + ':'; }

std::string Url::host_and_port() const {
  if (!host_) return {};
  return port_ ? *host_ + ':' + std::to_string(*port_) : *host_;
}

std::string Url::hostname() const { return host(); }

std::string Url::port_text() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const { return path(); }

// A bare "?" gives an empty string here, the same as no query, while the href keeps the "?".
// hash() treats "#" likewise.
std::string Url::search() const {
  return query_ && !query_->empty() ? '?' + *query_ : std::string();
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? '#' + *fragment_ : std::string();
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    const auto inner = parse(path());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (!is_special() || scheme_ == "file") return "null";
  return scheme_ + "://" + host_and_port();
}

// A scheme outside this list, "file" included, has no default, and the empty result compares
// unequal to every port number.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace platform::url
