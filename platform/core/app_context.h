// AppContext: what build_app consumes. The configuration layer derives its own record from it
// (build_app takes a shared_ptr, so nothing is sliced).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

struct CapabilitySet;

// Straight RGBA, 8 bits a channel, rows from the top; the pixels are not owned (a backend copies
// what it keeps).
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> pixels;
};

struct Asset {
  std::vector<uint8_t> bytes;  // decoded
  std::string content_type;
};

// The app's local web content, looked up by path ("/index.html").
struct AssetSource {
  virtual ~AssetSource() = default;
  virtual std::optional<Asset> get(std::string_view path) const = 0;
};

struct AppContext {
  virtual ~AppContext() = default;

  std::string product_name;
  std::string app_version;
  std::string identifier;  // names the per-user folders
  // Each facility gets the entry under its registration name (none when absent).
  std::unordered_map<std::string, nlohmann::json> plugin_settings;
  RgbaImage default_window_icon;
  std::shared_ptr<const AssetSource> assets;
  // Injected in order into every page (main frame, document start), before a window's own scripts.
  std::vector<std::string_view> script_api_texts;
  std::shared_ptr<const CapabilitySet> capabilities;
};

}  // namespace platform
