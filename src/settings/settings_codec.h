// The text form of settings.json: the strict reader (object or array form, exact keys,
// booleans only, a repeated field fails, whole text UTF-8, no byte-order mark, nothing but
// whitespace after the value) and the one pretty written form (211 bytes for the defaults).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/settings/desktop_settings.h"

namespace halvoran {

// The record the text describes, or nothing when the text breaks any reading rule.
std::optional<DesktopSettings> parse_settings_text(std::string_view text);

// The written form: "{", one "  \"key\": bool" line per field in declared order, "}",
// line feeds only, no final line feed.
std::string settings_file_text(const DesktopSettings& settings);

}  // namespace halvoran
