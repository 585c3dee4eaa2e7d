#include "config/brotli_decode.h"

#include <brotli/decode.h>

namespace halvoran::config {

std::optional<std::string> brotli_decode(std::span<const unsigned char> stream,
                                         std::size_t decoded_size) {
  std::string out(decoded_size, '\0');
  std::size_t size = out.size();
  // One shot: the output buffer has exactly the expected size, so a longer stream fails too.
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != decoded_size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace halvoran::config
