// Helpers of the fuzz targets: the fuzzer's bytes as text, the split of a text into parts at
// NUL bytes (so one input carries a URL and its base, or a key, a signature and a package),
// the check that stops the run with a message when a property breaks, and a private
// temporary folder that goes away when the process ends normally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace halvoran::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// At most `count` parts; fewer when the text has fewer NULs. The last part keeps any further NULs.
inline std::vector<std::string_view> split_parts(std::string_view text, size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const size_t nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  parts.push_back(text);
  return parts;
}

// A broken property is a finding: say which, then abort so the fuzzer keeps the input.
inline void check(bool holds, std::string_view property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(property.size()), property.data());
  std::abort();
}

// "<temp>/halvoran-fuzz-<tag>-<pid>", made empty on construction.
class TempFolder {
 public:
  explicit TempFolder(std::string_view tag)
      : path_(std::filesystem::temp_directory_path() /
              ("halvoran-fuzz-" + std::string(tag) + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace halvoran::fuzz
