// Hosts of the URL Standard: the host parser (domains to ASCII through ICU's UTS #46, IPv4 in
// its decimal, octal and hex forms, IPv6, opaque hosts of non-special URLs) and the text it
// gives, which is the serialized host. Failures carry the URL parser's texts.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform::url {

// Parses `input` (still percent-encoded) as a host; `is_opaque` for URLs of non-special schemes.
std::expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace platform::url
