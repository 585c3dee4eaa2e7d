// The standard reason phrase of an HTTP status code ("Not Found"), or "<unknown status code>".
#pragma once

#include <string_view>

namespace platform::updater {

std::string_view http_reason_phrase(long status);

}  // namespace platform::updater
