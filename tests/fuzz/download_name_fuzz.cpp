// Download file names from any suggested name: never empty, valid UTF-8, no path separator, no
// control or bidirectional control character, no leading dot or space, no trailing space, within
// the byte bound; a saved name saves as itself, and a name that already holds all of that is kept
// whole. Its numbered forms keep the same properties, stay within a file name's 255 bytes, differ
// from it and keep its extension.
#include <array>
#include <climits>
#include <string>
#include <string_view>

#include "platform/url/utf8.h"
#include "platform/util/download_name.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz = halvoran::fuzz;

using platform::util::download_file_name;
using platform::util::kDownloadNameMaxBytes;
using platform::util::numbered_file_name;

namespace {

bool shows_itself(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.front() == ' ' || name.back() == ' ') return false;
  if (platform::url::utf8::repair(name) != name) return false;
  for (unsigned char byte : name) {
    if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\') return false;
  }
  size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = platform::url::utf8::next(name, pos);
    if ((c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view suggested = fuzz::as_text(data, size);
  const std::string name = download_file_name(suggested);
  fuzz::check(shows_itself(name), "the name stays in its folder and shows itself");
  fuzz::check(name.size() <= kDownloadNameMaxBytes, "the name is within the bound");
  fuzz::check(download_file_name(name) == name, "a saved name saves as itself");
  if (suggested.size() <= kDownloadNameMaxBytes && shows_itself(suggested)) {
    fuzz::check(name == suggested, "a good name is kept whole");
  }
  const std::string extension = name.find('.') == std::string::npos ? "" : name.substr(name.rfind('.'));
  for (const unsigned number : std::array<unsigned, 3>{1, 12, UINT_MAX}) {
    const std::string numbered = numbered_file_name(name, number);
    fuzz::check(shows_itself(numbered), "a numbered name stays in its folder and shows itself");
    fuzz::check(numbered.size() <= 255, "a numbered name fits a file name");
    fuzz::check(numbered != name, "a numbered name differs from the name");
    fuzz::check(numbered.ends_with(extension), "a numbered name keeps the extension");
  }
  return 0;
}
