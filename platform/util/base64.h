// Base64 decoding with the standard alphabet (RFC 4648, "+" and "/") and canonical "="
// padding. The text is read in order and the first fault met is reported, with fixed texts:
// "Invalid symbol {byte}, offset {i}." for a byte outside the alphabet (or, at the offset of the
// first "=", for a "=" that symbols of the alphabet follow), "Invalid input length: {n}" when the n data
// symbols cannot form whole bytes, "Invalid last symbol {byte}, offset {i}." when the last
// symbol carries bits that belong to no byte, "Invalid padding" when the "=" count is not the
// one the data length needs. A byte is printed as its decimal value.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace platform::util {

// Decodes `text` into raw bytes (held in a std::string).
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace platform::util
