// The page side of the IPC wire as the core script sends it: one text of at most
// kMaxPageMessageBytes bytes (UTF-8), the page's IPC key, then the command as a JSON string, then
// its arguments as JSON or kByteBodyMark and a byte body as a JSON array of numbers 0..255:
//   <key>"plugin:app|version"{"a":1}      <key>"upload"B[0,255,7]
// (no arguments at all read as an empty object); and the reply text the script reads:
// {"ok": <bool>, "value": <json>}.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <jsc/jsc.h>

#include "platform/core/ipc.h"

namespace platform::gtk {

// Far above any real call (the commands take a few kB); the core script holds the same number.
inline constexpr size_t kMaxPageMessageBytes = 1024 * 1024;
// The refusal of a larger message; the core script gives the page the same text.
inline constexpr std::string_view kOversizedMessageText = "invalid IPC message: larger than 1048576 bytes";
// Starts a byte body; no JSON value starts with it.
inline constexpr char kByteBodyMark = 'B';

struct PageMessage {
  std::string command;
  InvokePayload payload;
};

// Reads one message; refuses it unless it starts with `key`. A message over the size cap gives
// kOversizedMessageText before anything else is looked at; one whose JSON the reader refuses
// (nested deeper than 128 arrays and objects, or not JSON) gives "invalid IPC message: <reason>";
// no command: "IPC message without a command"; a byte body that is no array of 0..255: "invalid
// IPC byte payload".
std::expected<PageMessage, std::string> read_page_message(std::string_view text,
                                                          std::string_view key);

// The same for the value the web view hands over: anything but a string is refused, and a string
// longer than the cap (in UTF-16 code units, each of which takes at least one byte of UTF-8) is
// refused before its text is copied out of the JavaScript engine.
std::expected<PageMessage, std::string> read_page_message(JSCValue* value, std::string_view key);

std::string page_reply_text(const InvokeAnswer& answer);

// A fresh random IPC key (hex of 32 bytes from the system's random source).
std::string new_ipc_key();

// The script that hands `key` to the core script of the next document.
std::string ipc_key_script(std::string_view key);

}  // namespace platform::gtk
