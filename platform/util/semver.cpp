/*
 * Parses, prints and orders semantic versions. Parsing moves one cursor through the three numbers
 * and their dots, then cuts the remaining tail at its first plus sign into pre-release and build
 * metadata, each checked identifier by identifier. Ordering splits the same texts at their dots
 * again and compares them piece by piece. The first error ends parsing and is returned as text.
 */
#include "platform/util/semver.h"

#include <fmt/format.h>

#include <vector>

namespace platform::util {
namespace {

using Failure = std::unexpected<std::string>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The parts are views into `text`, which must outlive them. Empty parts are kept: "a..b" gives
// "a", "" and "b", and an empty text gives one empty part. The identifier check depends on this to
// refuse "1.0.0-" and "1.0.0-a.".
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Reads one of the three version numbers at `pos`: "0" or digits without a leading zero.
std::expected<uint64_t, std::string> read_number(std::string_view text, std::size_t& pos,
                                                 std::string_view what) {
  const std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  if (pos == start) {
    if (start == text.size()) {
      return Failure(fmt::format("unexpected end of input while parsing {} version number", what));
    }
    return Failure(fmt::format("unexpected character '{}' while parsing {} version number",
                               text[start], what));
  }
  const std::string_view digits = text.substr(start, pos - start);
  // "0" passes and "01" is refused, so a number has just one accepted spelling.
  if (digits.size() > 1 && digits[0] == '0') {
    return Failure(fmt::format("invalid leading zero in {} version number", what));
  }
  uint64_t value = 0;
  for (const char d : digits) {
    const auto digit = static_cast<uint64_t>(d - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. For
    // 18446744073709551615 the last step has value 1844674407370955161 and digit 5, and the bound
    // is equal to value, so it passes; with a final 6 the bound drops by one and the number is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) {
      return Failure(fmt::format("{} version number is too large", what));
    }
    value = value * 10 + digit;
  }
  return value;
}

// Checks dot-separated identifiers of a pre-release (numeric ones without leading zeros) or of
// build metadata (any digits).
std::expected<void, std::string> check_identifiers(std::string_view text, bool pre_release) {
  const std::string_view what = pre_release ? "pre-release identifier" : "build metadata";
  for (const std::string_view id : split_dots(text)) {
    if (id.empty()) return Failure(fmt::format("empty identifier segment in {}", what));
    for (const char c : id) {
      if (!is_identifier_char(c)) {
        return Failure(fmt::format("unexpected character '{}' in {}", c, what));
      }
    }
    // "01" is refused in a pre-release but "01a" is not, since it is not numeric.
    if (pre_release && is_numeric(id) && id.size() > 1 && id[0] == '0') {
      return Failure(fmt::format("invalid leading zero in {}", what));
    }
  }
  return {};
}

// Precedence of two identifiers: numeric ones by value (below alphanumeric ones), the rest in
// ASCII order. Numeric ones of equal value but different spelling (build metadata may have
// leading zeros) fall back to ASCII order, so that only equal texts compare equal.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = is_numeric(a), b_num = is_numeric(b);
  if (a_num && b_num) {
    // Drops leading zeros but keeps the last digit, so "007" becomes "7" and "000" becomes "0".
    // Without the cap an all-zero text would give a position past its end.
    const std::string_view a_val = a.substr(std::min(a.find_first_not_of('0'), a.size() - 1));
    const std::string_view b_val = b.substr(std::min(b.find_first_not_of('0'), b.size() - 1));
    // With zeros gone, more digits means a larger value, and equal lengths compare as text.
    // Nothing is converted to an integer, so identifiers of any length work: "10" ranks above "9".
    if (auto c = a_val.size() <=> b_val.size(); c != 0) return c;
    if (auto c = a_val.compare(b_val) <=> 0; c != 0) return c;
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// The first differing identifier decides; if one list is a prefix of the other, the longer ranks
// higher, so "alpha" is below "alpha.1".
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const auto xs = split_dots(a), ys = split_dots(b);
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    if (auto c = compare_identifier(xs[i], ys[i]); c != 0) return c;
  }
  return xs.size() <=> ys.size();
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  if (text.empty()) return Failure("empty string, expected a semantic version");
  SemVer v;
  std::size_t pos = 0;
  // Steps `pos` over the dot and names the number before it in errors: "1.2" ends with "unexpected
  // end of input after minor version number".
  const auto expect_dot = [&](std::string_view after) -> std::expected<void, std::string> {
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      return {};
    }
    if (pos == text.size()) {
      return Failure(fmt::format("unexpected end of input after {} version number", after));
    }
    return Failure(
        fmt::format("unexpected character '{}' after {} version number", text[pos], after));
  };
  auto major = read_number(text, pos, "major");
  if (!major) return Failure(major.error());
  if (auto dot = expect_dot("major"); !dot) return Failure(dot.error());
  auto minor = read_number(text, pos, "minor");
  if (!minor) return Failure(minor.error());
  if (auto dot = expect_dot("minor"); !dot) return Failure(dot.error());
  auto patch = read_number(text, pos, "patch");
  if (!patch) return Failure(patch.error());
  v.major = *major, v.minor = *minor, v.patch = *patch;

  std::string_view tail = text.substr(pos);
  if (!tail.empty() && tail[0] != '-' && tail[0] != '+') {
    return Failure(fmt::format("unexpected character '{}' after patch version number", tail[0]));
  }
  // The first plus ends the pre-release, so a hyphen after it belongs to the build metadata. For
  // the tail "-rc.1+5" it is at 5, and the four characters from 1 are "rc.1". A second plus is
  // refused by the identifier check.
  const std::size_t plus = tail.find('+');
  if (!tail.empty() && tail[0] == '-') {
    const std::string_view pre = tail.substr(1, plus == std::string_view::npos ? plus : plus - 1);
    if (auto ok = check_identifiers(pre, true); !ok) return Failure(ok.error());
    v.pre = pre;
  }
  if (plus != std::string_view::npos) {
    const std::string_view build = tail.substr(plus + 1);
    if (auto ok = check_identifiers(build, false); !ok) return Failure(ok.error());
    v.build = build;
  }
  return v;
}

// For a parsed version this gives back the parsed text, because parsing refuses leading zeros in
// the numbers and an empty part after '-' or '+'.
std::string SemVer::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) out += '-' + pre;
  if (!build.empty()) out += '+' + build;
  return out;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release ranks above its pre-releases: 1.0.0-rc is below 1.0.0. An absent part must be
  // settled here, because the identifier comparison would take "" for a non-numeric identifier and
  // rank it above "1" but below "alpha".
  if (pre.empty() != other.pre.empty()) {
    return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_identifiers(pre, other.pre); c != 0) return c;
  // Absent build metadata ranks lowest, the reverse of an absent pre-release.
  if (build.empty() != other.build.empty()) {
    return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return compare_identifiers(build, other.build);
}

}  // namespace platform::util
