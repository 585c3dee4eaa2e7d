// The wire between the core and the core script API in each page.
//
// Page → core: the backend builds an InvokeCall from each page message (command key, JSON
// arguments or bytes) and answers the page's promise with the InvokeAnswer.
//
// Core → page: Window::send_to_page(message) where the message is a JSON object; the backend
// evaluates `<kPageReceiveFunction>(<message>)` in the main frame.
//   event:  {"kind":"event","event":<name>,"listener":<id>,"handler":<id>,"payload":<json>}
//
// The core's event commands, as the page calls them:
//   plugin:event|listen   {"event": name, "handler": number}  → the listener id (number)
//   plugin:event|unlisten {"event": name, "eventId": number}  → null
//   plugin:event|emit     {"event": name, "payload"?: any}    → null (app and every page)
//   plugin:event|emit_to  {"target": label, "event": name, "payload"?: any} → null (pages of
//                          the window `target`, and the app's listeners)
// The platform's own page event: kCloseRequestedEvent (window.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

inline constexpr std::string_view kPageReceiveFunction = "window.__TRELLIS_INTERNALS__.receive";

std::string page_event_message(std::string_view event, uint64_t listener_id, uint64_t handler,
                               const nlohmann::json& payload);

}  // namespace platform
