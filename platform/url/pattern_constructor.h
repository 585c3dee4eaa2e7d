// The URL Pattern constructor-string parser: splits a text such as
// "https://*.example.com:8080/books/:id?q=*#top" into its eight component patterns. A
// component the text does not give stays absent.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/pattern_component.h"

namespace platform::url::pattern {

enum ComponentIndex : std::size_t {
  kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash, kComponentCount,
};

using ComponentTexts = std::array<std::optional<std::string>, kComponentCount>;

std::expected<ComponentTexts, std::string> parse_constructor_string(std::string_view input);

// Whether a compiled protocol pattern matches one of the special schemes (then paths are read
// as hierarchical, with "/" as the segment delimiter).
bool matches_special_scheme(const Component& protocol);

}  // namespace platform::url::pattern
