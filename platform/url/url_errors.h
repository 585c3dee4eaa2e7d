// The failure texts of the URL parser, in one place.
#pragma once

#include <string_view>

namespace platform::url::errors {

// Each text is a view of a string literal, so it lives as long as the program and can be held
// without a copy; a caller that returns std::string, as Url::parse does, has to build one from it.
inline constexpr std::string_view empty_host = "empty host";
inline constexpr std::string_view invalid_domain = "invalid international domain name";
inline constexpr std::string_view invalid_port = "invalid port number";
inline constexpr std::string_view invalid_ipv4 = "invalid IPv4 address";
inline constexpr std::string_view invalid_ipv6 = "invalid IPv6 address";
inline constexpr std::string_view invalid_domain_character = "invalid domain character";
inline constexpr std::string_view relative_without_base = "relative URL without a base";
// Differs from relative_without_base: a base was given, but its opaque path has no segments to
// resolve against.
inline constexpr std::string_view relative_with_opaque_base =
    "relative URL with a cannot-be-a-base base";
inline constexpr std::string_view too_long = "URLs more than 4 GB are not supported";

}  // namespace platform::url::errors
