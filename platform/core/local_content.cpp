/*
 * Tests and builds URLs from the same scheme and host constants.
 */
#include "platform/core/local_content.h"

#include <string>

namespace platform {

bool is_local_content(const url::Url& page) {
  return page.scheme() == kLocalScheme && page.host() == kLocalHost;
}

url::Url local_url(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  std::string text = std::string(kLocalScheme) + "://" + std::string(kLocalHost) + "/";
  text += path;
  return url::Url::parse(text).value();
}

}  // namespace platform
