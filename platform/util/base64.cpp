/*
 * Decodes Base64 by looking up each byte in a table built at compile time and packing four 6-bit
 * values into three bytes. A tail of two or three symbols is written after the loop. Length, spare
 * bits and padding are checked in that order once the scan is done, so a bad symbol anywhere is
 * reported ahead of them.
 */
#include "platform/util/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace platform::util {
namespace {

// Real values run from 0 to 63, so this one cannot be mistaken for a symbol.
constexpr uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<uint8_t, 256> make_table() {
  std::array<uint8_t, 256> t{};
  t.fill(kNotInAlphabet);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
  return t;
}
constexpr auto kTable = make_table();

std::string invalid_symbol(uint8_t byte, size_t offset) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  // One pass in text order; the first fault met is reported. The data ends at the first "=",
  // and a symbol of the alphabet after it makes that "=" the fault.
  size_t data_len = text.size();
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    if (byte == '=') {
      data_len = std::min(data_len, i);
      continue;
    }
    const uint8_t v = kTable[byte];
    if (v == kNotInAlphabet) return std::unexpected(invalid_symbol(byte, i));
    // data_len drops below the text size only once a "=" was met: "QQ=A" reports symbol 61 at
    // offset 2.
    if (data_len != text.size()) return std::unexpected(invalid_symbol('=', data_len));
    acc = (acc << 6) | v;
    // The text index can mark groups of four because no symbol is accepted after a "=".
    if (i % 4 == 3) {
      out.push_back(static_cast<char>(acc >> 16));
      out.push_back(static_cast<char>(acc >> 8));
      out.push_back(static_cast<char>(acc));
      acc = 0;
    }
  }
  const size_t padding = text.size() - data_len;

  const size_t rest = data_len % 4;
  // A single leftover symbol carries 6 bits, too few for a byte.
  if (rest == 1) return std::unexpected(fmt::format("Invalid input length: {}", data_len));
  if (rest != 0) {
    // 2 symbols hold one byte and 4 spare bits, 3 symbols two bytes and 2 spare bits.
    const unsigned spare_bits = rest == 2 ? 4 : 2;
    // "QR==" gives 16 * 64 + 17 = 1041, whose low four bits are 1, so "R" is refused; "QQ==" gives
    // 1040, and 1040 >> 4 is 65, "A".
    if ((acc & ((1u << spare_bits) - 1)) != 0) {
      const size_t last = data_len - 1;
      return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                         static_cast<uint8_t>(text[last]), last));
    }
    acc >>= spare_bits;
    if (rest == 3) out.push_back(static_cast<char>(acc >> 8));
    out.push_back(static_cast<char>(acc));
  }
  const size_t needed = rest == 0 ? 0 : 4 - rest;
  // Missing padding fails as well: "QQ" decodes but needs two "=".
  if (padding != needed) return std::unexpected(std::string("Invalid padding"));
  return out;
}

}  // namespace platform::util
