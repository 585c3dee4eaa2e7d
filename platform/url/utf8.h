// UTF-8 helpers of the URL toolkit: reading one code point and repairing a text into valid
// UTF-8, bad sequences read as U+FFFD (one per maximal bad subpart, as browsers decode).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::url::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

// Reads the code point at `pos` and moves `pos` past it.
char32_t next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of `cp`.
void append(std::string& out, char32_t cp);

// The text with every bad sequence replaced by U+FFFD; valid text comes back unchanged.
std::string repair(std::string_view text);

}  // namespace platform::url::utf8
