/*
 * Parses a call's JSON arguments, reads single members from them and words the errors. Integers
 * too wide for 64 bits travel through the JSON tree as tagged binary values holding their digits:
 * call_float_value makes them, wide_integer_text recognises them, describe_json_value prints them
 * as integers and with_plain_numbers turns them into doubles. The typed readers build on
 * arg_member, so a missing key and a wrong type both come back as finished error texts.
 */
#include "platform/core/ipc_args.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "platform/util/json_read.h"

namespace platform {

namespace {

// Marks a binary value as an integer literal beyond the 64-bit range; JSON text never yields a
// binary value of its own.
constexpr std::uint64_t kWideIntegerSubtype = 0x49;

bool is_integer_literal(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  // A lone minus sign is left empty and fails; 1.0 and 1e5 fail on their point and exponent, so
  // they stay floating point.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Arrays and objects open at once in one call, its envelope included: deeper values are refused
// before anything copies or prints them.
constexpr size_t kCallDepth = 128;

// Integer literals too wide for 64 bits (which the library hands over as floating-point numbers
// with their text) keep their digits.
nlohmann::json call_float_value(double value, const std::string& text) {
  if (!is_integer_literal(text)) return value;
  // 18446744073709551616, one past the unsigned range, is kept as its 20 characters.
  return nlohmann::json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kWideIntegerSubtype);
}

// A float as a JSON reader prints it: the shortest digits that read back the same, written out
// without an exponent, with ".0" when that leaves no decimal point.
std::string float_text(double value) {
  char buffer[64];
  int digits_wanted = 1;
  // Seventeen significant digits are enough for a finite double to read back the same, so the loop
  // tries no more. 0.1 already stops at one digit, as 1e-01.
  for (; digits_wanted <= 17; ++digits_wanted) {
    std::snprintf(buffer, sizeof buffer, "%.*e", digits_wanted - 1, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  // buffer: [-]d.ddde[+-]x
  std::string text(buffer);
  bool negative = text.starts_with('-');
  // The sign comes off so that the positions below count digits only, and goes back on at the end.
  if (negative) text.erase(0, 1);
  auto e = text.find('e');
  int exponent = std::atoi(text.c_str() + e + 1);
  std::string mantissa = text.substr(0, e);
  mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  std::string out;
  int point = exponent + 1;  // digits before the decimal point
  // 0.00025 arrives as 2.5e-04: mantissa 25, point -3, so three zeros go in front.
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + mantissa;
  } else if (static_cast<size_t>(point) >= mantissa.size()) {
    // 1200 arrives as 1.2e+03: mantissa 12, point 4, so two zeros are appended, and .0 follows
    // below.
    out = mantissa + std::string(static_cast<size_t>(point) - mantissa.size(), '0');
  } else {
    out = mantissa.substr(0, static_cast<size_t>(point)) + "." + mantissa.substr(static_cast<size_t>(point));
  }
  if (out.find('.') == std::string::npos) out += ".0";
  return (negative ? "-" : "") + out;
}

// A text in double quotes with the escapes a debug printer uses.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes of 0x80 and up are copied as they are; as negative chars they
  // would pass the test for control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_call_json(std::string_view text) {
  return util::read_json(text, kCallDepth, call_float_value);
}

// The view points into the value's own bytes, so it must not outlive the value or a change to it.
// Binary values without the subtype give nullopt.
std::optional<std::string_view> wide_integer_text(const nlohmann::json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& binary = value.get_binary();
  if (!binary.has_subtype() || binary.subtype() != kWideIntegerSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(binary.data()), binary.size());
}

nlohmann::json with_plain_numbers(nlohmann::json value) {
  // An explicit stack in place of recursion. The pointers stay valid because values are replaced
  // in place and no container grows or shrinks.
  std::vector<nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    nlohmann::json* item = pending.back();
    pending.pop_back();
    // The digits lie inside the value about to be replaced and have no terminator, so they are
    // copied to a string for strtod first.
    if (auto digits = wide_integer_text(*item)) {
      *item = std::strtod(std::string(*digits).c_str(), nullptr);
    } else if (item->is_structured()) {
      for (auto& member : *item) pending.push_back(&member);
    }
  }
  return value;
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_detail(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

std::string invalid_type_detail(const nlohmann::json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Type::number_integer: return fmt::format("integer `{}`", value.get<int64_t>());
    case Type::number_unsigned: return fmt::format("integer `{}`", value.get<uint64_t>());
    case Type::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Type::string: return "string " + quoted(value.get<std::string>());
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: {
      // A tagged value is named as the integer that was sent, not as bytes.
      if (auto digits = wide_integer_text(value)) return fmt::format("integer `{}`", *digits);
      return "byte array";
    }
    case Type::discarded: break;
  }
  return "unit value";
}

// The pointer leads into call.payload and holds only while that stays unchanged. A payload that is
// JSON but no object counts as lacking the key, while a key present with null is found and left to
// the caller to judge.
std::expected<const nlohmann::json*, std::string> arg_member(const InvokeCall& call,
                                                             std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  if (json == nullptr) {
    return std::unexpected(invalid_args_text(key, call.command, bytes_payload_detail(call.command, key)));
  }
  if (json->is_object()) {
    auto found = json->find(key);
    if (found != json->end()) return &*found;
  }
  return std::unexpected(invalid_args_text(key, call.command, missing_key_detail(call.command, key)));
}

std::expected<std::string, std::string> arg_string(const InvokeCall& call, std::string_view key) {
  auto member = arg_member(call, key);
  if (!member) return std::unexpected(member.error());
  if (!(*member)->is_string()) {
    // If the key holds 5, the detail reads "invalid type: integer 5, expected a string", with the
    // 5 in backquotes.
    return std::unexpected(invalid_args_text(key, call.command, invalid_type_detail(**member, "a string")));
  }
  return (*member)->get<std::string>();
}

std::expected<bool, std::string> arg_bool(const InvokeCall& call, std::string_view key) {
  auto member = arg_member(call, key);
  if (!member) return std::unexpected(member.error());
  // Nothing is converted: the number 1 and the text "true" are both refused.
  if (!(*member)->is_boolean()) {
    return std::unexpected(invalid_args_text(key, call.command, invalid_type_detail(**member, "a boolean")));
  }
  return (*member)->get<bool>();
}

std::string state_not_managed_text(std::string_view key, std::string_view command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
      "this command",
      key, command);
}

}  // namespace platform
