/*
 * Escapes and unescapes URL text byte by byte, using tables of 256 flags built at compile time.
 * Encoding looks up each byte in the table of the chosen set and copies the stretches between
 * escapes in one piece; decoding copies the same way. No table marks "%", so escapes already in
 * the text pass through encoding unchanged.
 */
#include "platform/url/percent_encode.h"

#include <array>
#include <cstdint>

namespace platform::url {
namespace {

using ByteSet = std::array<bool, 256>;

// `base` is a copy, so one set can extend another without altering it. The cast keeps the index
// within 0 to 255 where char is signed.
constexpr ByteSet make_set(ByteSet base, std::string_view extra) {
  for (const char c : extra) base[static_cast<unsigned char>(c)] = true;
  return base;
}

constexpr ByteSet c0_control_set() {
  ByteSet set{};
  for (int b = 0; b < 256; ++b) set[b] = b < 0x20 || b > 0x7E;
  return set;
}

constexpr ByteSet kC0 = c0_control_set();
constexpr ByteSet kFragment = make_set(kC0, " \"<>`");
constexpr ByteSet kQuery = make_set(kC0, " \"#<>");
constexpr ByteSet kSpecialQuery = make_set(kQuery, "'");
constexpr ByteSet kPath = make_set(kQuery, "?`{}");
constexpr ByteSet kUserinfo = make_set(kPath, "/:;=@[\\]^|");

const ByteSet& table(EncodeSet set) {
  switch (set) {
    case EncodeSet::c0_control: return kC0;
    case EncodeSet::fragment: return kFragment;
    case EncodeSet::query: return kQuery;
    case EncodeSet::special_query: return kSpecialQuery;
    case EncodeSet::path: return kPath;
    case EncodeSet::userinfo: return kUserinfo;
  }
  return kC0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return table(set)[byte]; }

void percent_encode_append(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const ByteSet& t = table(set);
  std::size_t kept = 0;  // text[kept, i) goes out as it is
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!t[b]) continue;
    out.append(text.data() + kept, i - kept);
    // The high four bits come first: "é" is the bytes C3 A9 and goes out as "%C3%A9".
    const char escaped[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
    out.append(escaped, 3);
    kept = i + 1;
  }
  out.append(text.data() + kept, text.size() - kept);
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  percent_encode_append(out, text, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t kept = 0;  // text[kept, i) goes out as it is
  for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
    if (i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.append(text.substr(kept, i - kept));
      // The decoded byte goes to `out` and is not searched again, so "%2541" becomes "%41" and not
      // "A".
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      kept = i + 3;
      i += 2;
    }
  }
  out.append(text.substr(kept));
  return out;
}

}  // namespace platform::url
