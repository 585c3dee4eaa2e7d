/*
 * Turns the host part of a URL into its normal text form: a bracketed IPv6 address, an opaque
 * host, a dotted IPv4 address or an ASCII domain. parse_host chooses the path: brackets first,
 * then the opaque case, and what remains is treated as a domain. A domain is decoded and mapped to
 * ASCII before it is tested for forbidden bytes and for a numeric ending, because both steps can
 * bring such characters to light. Failures travel back as texts from the errors namespace. The one
 * piece of shared state is the ICU handle, opened on first need.
 */
#include "platform/url/host.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/url/percent_encode.h"
#include "platform/url/url_errors.h"
#include "platform/url/utf8.h"

namespace platform::url {
namespace {

using Failure = std::unexpected<std::string>;

Failure fail(std::string_view text) { return Failure(std::string(text)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Meaningful only for characters that pass is_hex.
int hex_value(char c) {
  return is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

using ByteSet = std::array<bool, 256>;

constexpr ByteSet kForbiddenHostBytes = [] {
  ByteSet set{};
  // The explicit length is needed because the list starts with a NUL, which would otherwise end it
  // at once.
  for (const char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
    set[static_cast<unsigned char>(c)] = true;
  }
  return set;
}();

// '%' is refused here but not in an opaque host: a domain has already been percent-decoded when it
// is tested, while an opaque host keeps its escapes.
constexpr ByteSet kForbiddenDomainBytes = [] {
  ByteSet set = kForbiddenHostBytes;
  for (int b = 0; b <= 0x1F; ++b) set[b] = true;
  set['%'] = set[0x7F] = true;
  return set;
}();

bool is_forbidden_host_byte(unsigned char c) { return kForbiddenHostBytes[c]; }
bool is_forbidden_domain_byte(unsigned char c) { return kForbiddenDomainBytes[c]; }

// Keeps empty parts and returns at least one part, so back() is valid for the caller: "1..2" gives
// "1", "" and "2", and "" gives a single empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// --- IPv4 ------------------------------------------------------------------------------

// One part of an IPv4 address: decimal, "0x" hex or "0" octal. Values past 2^40 are held at
// 2^40, which is out of range wherever it can stand.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    // A bare "0x" has no digits left after this and counts as 0.
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  constexpr uint64_t kCap = uint64_t{1} << 40;
  uint64_t value = 0;
  for (const char c : part) {
    int digit;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    else if (radix == 10 && is_digit(c)) digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    else return std::nullopt;
    // Capping at each digit keeps the product far below 2^64 for input of any length, while the
    // loop still sees, and refuses, a bad digit further on.
    value = std::min(value * radix + digit, kCap);
  }
  return value;
}

bool ends_in_number(std::string_view host) {
  std::string_view rest = host;
  if (rest.ends_with('.')) {
    if (rest.size() == 1) return false;
    rest.remove_suffix(1);
  }
  const std::size_t dot = rest.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  // Digits alone are enough, even if they form no valid number: "a.08" is bad octal, but it must
  // go to parse_ipv4 and fail there instead of passing as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  // One trailing dot is allowed; an empty part anywhere else fails in parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail(errors::invalid_ipv4);
  std::vector<uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return fail(errors::invalid_ipv4);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail(errors::invalid_ipv4);
  }
  // The last number fills all bytes the earlier ones leave over: with four parts it must be below
  // 2^8, with two below 2^24, with one below 2^32.
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) {
    return fail(errors::invalid_ipv4);
  }
  // "192.168.257" has three parts, so 257 covers the two low bytes: 192 << 24, plus 168 << 16,
  // plus 257 gives 192.168.1.1.
  uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// --- IPv6 ------------------------------------------------------------------------------

using Ipv6 = std::array<uint16_t, 8>;

// Reads pieces from left to right into `address`, with `piece` as the next free slot. `compress`
// remembers the slot after a "::", and the pieces read after it are moved to the end once their
// number is known.
std::optional<Ipv6> parse_ipv6(std::string_view in) {
  Ipv6 address{};
  std::size_t piece = 0, p = 0;
  std::optional<std::size_t> compress;
  const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  const auto eof = [&] { return p >= in.size(); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" takes one slot itself, which stays zero, so it stands for at least one zero piece.
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would make the lengths of both gaps ambiguous.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && !eof() && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p, ++length;
    }
    if (at(p) == '.' && !eof()) {
      if (length == 0) return std::nullopt;
      // The first decimal number was just read as hex digits, so go back and read it again as
      // decimal.
      p -= length;
      // The IPv4 tail fills two pieces, so it can start at slot 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (eof() || !is_digit(at(p))) return std::nullopt;
        while (!eof() && is_digit(at(p))) {
          const unsigned number = at(p) - '0';
          // The first digit sets the value and later ones extend it; nothing may follow a leading
          // zero, so "0" passes and "01" does not.
          if (!ipv4_piece) ipv4_piece = number;
          else if (*ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (!eof() && at(p) == ':') {
      ++p;
      // A single ':' must be followed by something, so "1:" fails here.
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress) {
    // Swaps the pieces after the gap to the end, last one first. For "1::2", `compress` is 2 and
    // `piece` is 3, so one swap moves the 2 from slot 2 to slot 7 and leaves zeros between.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece, --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps the
  // first of two equal runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) best = j - i, compress = i;
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // The piece before the run has already written its ':', so one more completes the "::"; at
      // the very start both are needed.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (address[i] >> shift) & 0xF;
      // Skips leading zeros but writes the last digit regardless, so a zero piece comes out as
      // "0".
      if (nibble || started || shift == 0) {
        out += kHex[nibble];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out + "]";
}

// --- domains ---------------------------------------------------------------------------

const UIDNA* uts46() {
  // Opened once and kept for the life of the process. It stays null if ICU cannot open it, which
  // domain_to_ascii checks.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                               UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
  }();
  return idna;
}

// True for a byte outside ASCII or a label that starts with "xn--" in either case, as in
// "a.XN--b"; such labels need ICU to validate them.
bool needs_idna(std::string_view domain) {
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return true;
    const bool label_start = i == 0 || domain[i - 1] == '.';
    if (label_start && i + 4 <= domain.size() && to_lower(domain[i]) == 'x' &&
        to_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
      return true;
    }
  }
  return false;
}

// UTS #46 ToASCII with CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off. An ASCII
// domain with no "xn--" label comes out lower-cased, so it skips ICU.
std::expected<std::string, std::string> domain_to_ascii(std::string domain) {
  if (!needs_idna(domain)) {
    for (char& c : domain) c = to_lower(c);
    return domain;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) return fail(errors::invalid_domain);
  std::string out(domain.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                               out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // ICU reports the length it needs, so the second attempt has enough room.
      out.resize(length);
      continue;
    }
    // These errors concern label lengths, empty labels and hyphens, which the switched-off checks
    // would cover; ICU reports them anyway, so they are masked out.
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // A name that maps to nothing, such as one made of ignored characters alone, is refused as
    // well.
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length == 0) break;
    out.resize(length);
    return out;
  }
  return fail(errors::invalid_domain);
}

// No decoding, lower-casing or IPv4 detection happens here.
std::expected<std::string, std::string> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
      return fail(errors::invalid_domain_character);
    }
  }
  return percent_encode(input, EncodeSet::c0_control);
}

}  // namespace

std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail(errors::invalid_ipv6);
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(errors::invalid_ipv6);
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  // Without '%' there is nothing to decode, and ASCII is valid UTF-8 as it stands.
  const bool plain = std::none_of(input.begin(), input.end(), [](char c) {
    return c == '%' || static_cast<unsigned char>(c) >= 0x80;
  });
  // Decoding can yield bytes that are not valid UTF-8, so they are repaired before they reach ICU.
  auto ascii = domain_to_ascii(plain ? std::string(input) : utf8::repair(percent_decode(input)));
  if (!ascii) return ascii;
  // Runs on the decoded text, so "a%2Fb" is refused for its '/'.
  for (const char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return fail(errors::invalid_domain_character);
    }
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace platform::url
