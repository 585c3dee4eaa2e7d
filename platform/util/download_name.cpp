#include "platform/util/download_name.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/utf8.h>

namespace platform::util {
namespace {

constexpr std::string_view kFallbackName = "download";
// An extension longer than this is part of the name when the name is cut.
constexpr std::size_t kMaxExtensionBytes = 32;

// Characters that would split the name into folders, break a listing or reorder what a file
// manager shows (a right-to-left override can make "exe.txt" read as "txt.exe").
bool replaced(UChar32 c) {  // a bad sequence reads as a negative value
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\' || c == 0x200E ||
         c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Where the extension starts ("." included), or the end of `name` when it has none.
std::size_t extension_start(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

std::string bounded(std::string name) {
  if (name.size() <= kDownloadNameMaxBytes) return name;
  std::size_t dot = extension_start(name);
  std::string extension = name.size() - dot <= kMaxExtensionBytes ? name.substr(dot) : std::string();
  std::size_t keep = kDownloadNameMaxBytes - extension.size();
  while (keep > 0 && U8_IS_TRAIL(static_cast<uint8_t>(name[keep]))) --keep;  // a sequence's first byte
  name.resize(keep);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name + extension;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  std::string name;
  const auto* bytes = reinterpret_cast<const uint8_t*>(suggested.data());
  const int32_t length = static_cast<int32_t>(std::min<std::size_t>(suggested.size(), INT32_MAX));
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (replaced(c)) name += '_';
    else name.append(suggested.substr(start, i - start));
  }
  const std::size_t first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return std::string(kFallbackName);
  return bounded(std::move(name));
}

std::string numbered_file_name(std::string_view name, unsigned number) {
  if (number == 0) return std::string(name);
  std::size_t dot = extension_start(name);
  return fmt::format("{} ({}){}", name.substr(0, dot), number, name.substr(dot));
}

}  // namespace platform::util
