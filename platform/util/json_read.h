// Reading JSON text that comes from outside the program (page messages, state files) into a
// nlohmann::json value without letting the text decide any depth of recursion: nesting deeper
// than the caller's cap is refused while parsing, so later copies, comparisons and printing of
// the value stay shallow. Every error the JSON library raises comes back as its text.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::util {

// What a floating-point literal becomes, given the number and its text; by default the number.
using FloatValue = nlohmann::json (*)(double value, const std::string& text);

// The value of `text` (one JSON value, nothing but whitespace after it), or the error text.
// `max_depth` is the number of arrays and objects that may be open at once.
std::expected<nlohmann::json, std::string> read_json(std::string_view text, size_t max_depth,
                                                     FloatValue float_value = nullptr);

}  // namespace platform::util
