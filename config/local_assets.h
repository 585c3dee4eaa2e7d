// LocalAssets: the table of the two local web assets (the start page and its logo), compressed
// with Brotli when the program is built and kept in constant data. Look-up is by exact path
// ("/index.html", "/logo.png"); the shell serves the decoded bytes with the entry's content type.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/app_context.h"

namespace halvoran::config {

struct LocalAsset {
  std::string_view path;                  // absolute, begins with "/"
  std::string_view content_type;          // "text/html", "image/png"
  std::span<const unsigned char> stored;  // one complete Brotli stream
  std::size_t served_size = 0;            // bytes after decompression
};

class LocalAssets : public platform::AssetSource {
 public:
  constexpr explicit LocalAssets(std::span<const LocalAsset> entries) : entries_(entries) {}

  // The entry whose path equals `path` byte for byte, or nullptr.
  const LocalAsset* find(std::string_view path) const;
  // The decompressed bytes of that entry; nothing for an unknown path (or a damaged stream).
  std::optional<std::string> decoded(std::string_view path) const;
  // Every entry, in table order.
  std::span<const LocalAsset> entries() const { return entries_; }
  // The content-security hashes for a page: those for all pages, then the page's own. The
  // configuration sets no content security policy, so there are none.
  std::span<const std::string_view> csp_hashes(std::string_view page_path) const;

  // The platform's look-up: decoded bytes and content type.
  std::optional<platform::Asset> get(std::string_view path) const override;

 private:
  std::span<const LocalAsset> entries_;
};

// The program's own table: "/index.html" then "/logo.png".
LocalAssets embedded_local_assets();

}  // namespace halvoran::config
