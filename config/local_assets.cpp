/*
 * Looks up compiled-in web assets by exact path and decompresses them afresh on each request.
 */
#include "config/local_assets.h"

#include "config/brotli_decode.h"

namespace halvoran::config {

// Scans in table order, so the first of two equal paths would win. The pointer refers to the
// table's own storage.
const LocalAsset* LocalAssets::find(std::string_view path) const {
  for (const LocalAsset& entry : entries_) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

std::optional<std::string> LocalAssets::decoded(std::string_view path) const {
  const LocalAsset* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  // served_size must match the decoded length exactly, or the result is nothing.
  return brotli_decode(entry->stored, entry->served_size);
}

std::span<const std::string_view> LocalAssets::csp_hashes(std::string_view) const { return {}; }

std::optional<platform::Asset> LocalAssets::get(std::string_view path) const {
  const LocalAsset* entry = find(path);
  if (!entry) return std::nullopt;
  std::optional<std::string> bytes = decoded(path);
  if (!bytes) return std::nullopt;
  return platform::Asset{std::vector<uint8_t>(bytes->begin(), bytes->end()), std::string(entry->content_type)};
}

}  // namespace halvoran::config
