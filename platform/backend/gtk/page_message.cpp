#include "platform/backend/gtk/page_message.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/core/fatal.h"
#include "platform/core/ipc_args.h"

namespace platform::gtk {

std::expected<PageMessage, std::string> read_page_message(std::string_view text,
                                                          std::string_view key) {
  auto read = parse_call_json(text);
  if (!read) return std::unexpected("invalid IPC message: " + read.error());
  nlohmann::json& message = *read;
  if (!message.is_object()) return std::unexpected("invalid IPC message");
  auto key_it = message.find("key");
  if (key_it == message.end() || !key_it->is_string() || key_it->get_ref<const std::string&>() != key) {
    return std::unexpected("IPC message without a valid key");
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::unexpected("IPC message without a command");

  PageMessage result{cmd->get<std::string>(), nlohmann::json::object()};
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array()) return std::unexpected("invalid IPC byte payload");
    std::vector<uint8_t> body;
    body.reserve(bytes->size());
    for (const auto& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<uint64_t>() > 255) return std::unexpected("invalid IPC byte payload");
      body.push_back(uint8_t(b.get<uint64_t>()));
    }
    result.payload = std::move(body);
  } else if (auto payload = message.find("payload"); payload != message.end()) {
    result.payload = std::move(*payload);
  }
  return result;
}

std::string page_reply_text(const InvokeAnswer& answer) {
  return fmt::format("{{\"ok\":{},\"value\":{}}}", answer.ok, answer.json.empty() ? "null" : answer.json);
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
