// The page side of the IPC wire as the core script sends it: a JSON text
//   {"key": <the page's IPC key>, "cmd": <command>, "payload": <json>}   or
//   {"key": ..., "cmd": ..., "bytes": [<0..255>, ...]}
// and the reply text the script reads: {"ok": <bool>, "value": <json>}.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/core/ipc.h"

namespace platform::gtk {

struct PageMessage {
  std::string command;
  InvokePayload payload;
};

// Reads one message; refuses it unless its key equals `key`. A message nested deeper than 128
// arrays and objects, or one the JSON reader refuses, gives "invalid IPC message: <reason>".
std::expected<PageMessage, std::string> read_page_message(std::string_view text,
                                                          std::string_view key);

std::string page_reply_text(const InvokeAnswer& answer);

// A fresh random IPC key (hex of 32 bytes from the system's random source).
std::string new_ipc_key();

// The script that hands `key` to the core script of the next document.
std::string ipc_key_script(std::string_view key);

}  // namespace platform::gtk
