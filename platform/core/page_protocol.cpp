/*
 * Builds the JSON text that carries one event to a page listener.
 */
#include "platform/core/page_protocol.h"

namespace platform {

std::string page_event_message(std::string_view event, uint64_t listener_id, uint64_t handler,
                               const nlohmann::json& payload) {
  nlohmann::ordered_json message;
  message["kind"] = "event";
  message["event"] = event;
  message["listener"] = listener_id;
  message["handler"] = handler;
  message["payload"] = payload;
  // Invalid UTF-8 in a string becomes U+FFFD here; the default handler would throw.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace platform
