// The platform's name and its local content: pages the platform serves itself from the app's
// assets, at `trellis://localhost/<path>`.
#pragma once

#include <string_view>

#include "platform/url/url.h"

namespace platform {

inline constexpr std::string_view kPlatformName = "trellis";
inline constexpr std::string_view kPlatformVersion = "0.1.0";
inline constexpr std::string_view kLocalScheme = "trellis";
inline constexpr std::string_view kLocalHost = "localhost";

// True for URLs of the local scheme and host.
bool is_local_content(const url::Url& page);

// trellis://localhost/<path>; a leading "/" of `path` is optional.
url::Url local_url(std::string_view path);

}  // namespace platform
