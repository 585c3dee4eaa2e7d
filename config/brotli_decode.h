// Decompression of one complete Brotli stream (RFC 7932) whose decoded size is known.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace halvoran::config {

// The decoded bytes, or nothing when the stream is damaged or does not decode to exactly
// `decoded_size` bytes.
std::optional<std::string> brotli_decode(std::span<const unsigned char> stream,
                                         std::size_t decoded_size);

}  // namespace halvoran::config
