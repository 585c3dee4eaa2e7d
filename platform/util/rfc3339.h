// RFC 3339 date-time check: "YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)", "T" and "Z" also in
// lower case, real calendar dates (leap years), a leap second ":60" only at 23:59 UTC.
// The failure text says what is wrong ("invalid RFC 3339 date-time: month out of range").
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform::util {

std::expected<void, std::string> check_rfc3339(std::string_view text);

}  // namespace platform::util
