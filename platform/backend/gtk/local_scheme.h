// Local content: the platform's own URI scheme (trellis://localhost/<path>) on a WebKit
// context, registered as secure and CORS-enabled, serving the app's assets. Every request is
// answered: the asset with its content type, or 404. No header lets other origins read it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/core/app_context.h"

namespace platform::gtk {

struct LocalResponse {
  int status = 404;
  std::vector<uint8_t> body;
  std::string content_type;
};

// What a request for `uri` gets from `assets` (none: every path is unknown). "/" means
// "/index.html"; the path is looked up percent-decoded.
LocalResponse local_response(const AssetSource* assets, std::string_view uri);

// `assets` is asked at each request (the app's source once the first window exists).
void register_local_scheme(WebKitWebContext* context,
                           std::function<std::shared_ptr<const AssetSource>()> assets);

}  // namespace platform::gtk
