// Percent-encoding of the URL Standard: its encode sets, UTF-8 percent-encoding of a text
// (byte by byte, "%" and two upper-case hex digits) and percent-decoding to bytes.
#pragma once

#include <string>
#include <string_view>

namespace platform::url {

enum class EncodeSet {
  c0_control,     // C0 controls and every byte above 0x7E
  fragment,       // c0_control, space, " < > `
  query,          // c0_control, space, " # < >
  special_query,  // query and '
  path,           // query and ? ` { }
  userinfo,       // path and / : ; = @ [ \ ] ^ |
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `text` (UTF-8) to `out`, each byte of the set written as %XX.
void percent_encode_append(std::string& out, std::string_view text, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);

// Turns every "%" followed by two hex digits into that byte; anything else stays.
std::string percent_decode(std::string_view text);

}  // namespace platform::url
