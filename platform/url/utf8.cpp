#include "platform/url/utf8.h"

#include <unicode/utf8.h>

namespace platform::url::utf8 {

char32_t next(std::string_view text, std::size_t& pos) {
  UChar32 cp;
  U8_NEXT_OR_FFFD(text.data(), pos, text.size(), cp);
  return static_cast<char32_t>(cp);
}

void append(std::string& out, char32_t cp) {
  char bytes[U8_MAX_LENGTH];
  std::size_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, cp);
  out.append(bytes, length);
}

std::string repair(std::string_view text) {
  std::string out;
  std::size_t kept = 0;  // text[kept, pos) is valid and goes out as it is
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    if (next(text, pos) != replacement) continue;
    out.append(text.substr(kept, start - kept));
    append(out, replacement);  // a bad subpart, or U+FFFD as written
    kept = pos;
  }
  out.append(text.substr(kept));
  return out;
}

}  // namespace platform::url::utf8
