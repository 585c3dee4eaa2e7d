// The log target of the web view's own lines (its document filter, its failed loads, downloads,
// the cookie store).
#pragma once

#include <string_view>

namespace platform::gtk {

inline constexpr std::string_view kWebviewLogTarget = "platform::webview";

}  // namespace platform::gtk
