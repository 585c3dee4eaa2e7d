// Decoding the arguments of a command call, with the texts the page gets when that fails:
// "invalid args `<key>` for command `<command>`: <detail>" and the missing-state answer.
// parse_call_json reads a call's JSON text, nested at most 128 arrays and objects deep, so that an
// integer literal outside the 64-bit range stays an integer (held as its decimal text) instead of
// becoming a floating-point number.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/ipc.h"

namespace platform {

// The JSON text of a page call, or the reader's error text ("nested deeper than 128 levels" or the
// JSON library's own).
std::expected<nlohmann::json, std::string> parse_call_json(std::string_view text);
// An integer literal that parse_call_json kept because no 64-bit type holds it: its decimal text.
std::optional<std::string_view> wide_integer_text(const nlohmann::json& value);
// `value` with each such integer turned into the floating-point number a plain JSON reader makes
// of it: for values that are passed on as they came (event payloads).
nlohmann::json with_plain_numbers(nlohmann::json value);

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail);
// "command {} missing required key {}"
std::string missing_key_detail(std::string_view command, std::string_view key);
// "command {} expected a value for key {} but the IPC call used a bytes payload"
std::string bytes_payload_detail(std::string_view command, std::string_view key);
// "invalid type: {}, expected {}" with describe_json_value(found)
std::string invalid_type_detail(const nlohmann::json& found, std::string_view expected);
// The value as a JSON reader names it: null, boolean `true`, integer `5` (at any size),
// floating point `5.0`, string "x", sequence, map.
std::string describe_json_value(const nlohmann::json& value);

// The member `key` of the call's arguments, or the whole error text.
std::expected<const nlohmann::json*, std::string> arg_member(const InvokeCall& call,
                                                             std::string_view key);
std::expected<std::string, std::string> arg_string(const InvokeCall& call, std::string_view key);
std::expected<bool, std::string> arg_bool(const InvokeCall& call, std::string_view key);

// "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command"
std::string state_not_managed_text(std::string_view key, std::string_view command);

// Shared state as a command argument: the registered object or the missing-state text.
template <class T>
std::expected<T*, std::string> state_arg(const InvokeCall& call, std::string_view key) {
  if (T* found = call.app.try_state<T>()) return found;
  return std::unexpected(state_not_managed_text(key, call.command));
}

}  // namespace platform
