#include "platform/backend/gtk/page_message.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/core/fatal.h"
#include "platform/core/ipc_args.h"

namespace platform::gtk {

namespace {

// The length of the JSON string literal at the start of `text` (its quotes included), or 0 when
// `text` does not start with a whole one. Its content is checked by the JSON reader.
size_t string_literal_length(std::string_view text) {
  if (!text.starts_with('"')) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return 0;
}

// The text of a string literal without escapes and with printable ASCII only (what the JSON
// reader makes of it, as every command name is), or nothing: such a literal goes to the reader.
std::optional<std::string> plain_string(std::string_view literal) {
  std::string_view inner = literal.substr(1, literal.size() - 2);
  for (char c : inner) {
    if (c < 0x20 || c > 0x7e || c == '\\') return std::nullopt;
  }
  return std::string(inner);
}

std::expected<nlohmann::json, std::string> read_json_part(std::string_view text) {
  auto read = parse_call_json(text);
  if (!read) return std::unexpected("invalid IPC message: " + read.error());
  return read;
}

}  // namespace

std::expected<PageMessage, std::string> read_page_message(std::string_view text,
                                                          std::string_view key) {
  if (text.size() > kMaxPageMessageBytes) return std::unexpected(std::string(kOversizedMessageText));
  if (!text.starts_with(key)) return std::unexpected("IPC message without a valid key");
  text.remove_prefix(key.size());
  const size_t command_length = string_literal_length(text);
  if (command_length == 0) return std::unexpected("IPC message without a command");
  std::string_view literal = text.substr(0, command_length);
  std::optional<std::string> command = plain_string(literal);
  if (!command) {
    auto read = read_json_part(literal);
    if (!read) return std::unexpected(read.error());
    command = std::move(read->get_ref<std::string&>());
  }
  text.remove_prefix(command_length);

  PageMessage result{std::move(*command), nlohmann::json::object()};
  if (text.starts_with(kByteBodyMark)) {
    auto bytes = read_json_part(text.substr(1));
    if (!bytes) return std::unexpected(bytes.error());
    if (!bytes->is_array()) return std::unexpected("invalid IPC byte payload");
    std::vector<uint8_t> body;
    body.reserve(bytes->size());
    for (const auto& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<uint64_t>() > 255) return std::unexpected("invalid IPC byte payload");
      body.push_back(uint8_t(b.get<uint64_t>()));
    }
    result.payload = std::move(body);
  } else if (!text.empty() && text != "{}") {
    auto payload = read_json_part(text);
    if (!payload) return std::unexpected(payload.error());
    result.payload = std::move(*payload);
  }
  return result;
}

std::expected<PageMessage, std::string> read_page_message(JSCValue* value, std::string_view key) {
  if (!jsc_value_is_string(value)) return std::unexpected("invalid IPC message: not a string");
  // Longer than the cap exactly when it has a character at that index: asked without copying its
  // characters out of the engine (and cheaper than reading its length).
  static const std::string past_the_cap = std::to_string(kMaxPageMessageBytes);
  if (jsc_value_object_has_property(value, past_the_cap.c_str())) {
    return std::unexpected(std::string(kOversizedMessageText));
  }
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
  return read_page_message(text ? std::string_view(text.get()) : std::string_view(), key);
}

std::string page_reply_text(const InvokeAnswer& answer) {
  std::string_view head = answer.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
  std::string_view value = answer.json.empty() ? std::string_view("null") : std::string_view(answer.json);
  std::string text;
  text.reserve(head.size() + value.size() + 1);
  text.append(head).append(value).push_back('}');
  return text;
}

std::string new_ipc_key() {
  std::array<uint8_t, 32> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fatal("no random source for the IPC key");
    filled += size_t(n);
  }
  std::string key;
  for (uint8_t b : bytes) key += fmt::format("{:02x}", b);
  return key;
}

std::string ipc_key_script(std::string_view key) {
  return fmt::format(
      "Object.defineProperty(window, \"__TRELLIS_IPC_KEY__\", "
      "{{ value: \"{}\", configurable: true }});",
      key);
}

}  // namespace platform::gtk
