#include "platform/url/utf8.h"

#include <unicode/utf8.h>

#include <algorithm>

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
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t cp = next(text, pos);
    if (cp == replacement) append(out, cp);  // a bad subpart, or U+FFFD as written
    else out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace platform::url::utf8
