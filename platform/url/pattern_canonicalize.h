// Canonical forms of the fixed text in each URL Pattern component, as the URL parser would
// write that text in a URL: scheme lower-cased, user info and paths percent-encoded, hosts
// through the host parser, ports as plain numbers, "." and ".." resolved in special paths.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform::url::pattern {

using Canonical = std::expected<std::string, std::string>;

Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
Canonical canonicalize_hostname(std::string_view value);
Canonical canonicalize_ipv6_hostname(std::string_view value);
Canonical canonicalize_port(std::string_view value);
// Paths of special schemes.
Canonical canonicalize_pathname(std::string_view value);
// Paths of other schemes: hierarchical (as in "sc://host/a/b") when the text starts with "/",
// else opaque (as in "mailto:a@b"), where only controls and non-ASCII are percent-encoded.
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

}  // namespace platform::url::pattern
