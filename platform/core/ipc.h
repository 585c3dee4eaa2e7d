// The IPC bridge. A backend turns every page message into an InvokeCall (with the page's URL
// taken at the native layer) and hands it to `invoke`, which checks it against the capability
// tables, routes it, and makes sure it is answered:
// - "plugin:<name>|<cmd>" keys are always checked; bare keys only from remote pages or when the
//   app declares a manifest; the internal channel-fetch key is exempt.
//   Refused: "Command {} not allowed by ACL".
// - plugin keys go to the core's own commands (app, event, image, menu, path, resources, tray,
//   webview, window) or to the facility of that name; bare keys to the app's command handler.
// - nobody takes the call: "Command {} not found" (the key as sent).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/acl.h"
#include "platform/core/app_handle.h"

namespace platform {

// The arguments: a JSON value (an object for ordinary page calls) or a raw byte body.
using InvokePayload = std::variant<nlohmann::json, std::vector<uint8_t>>;

// One answer as it goes back to the page: success or failure, with the value as compact JSON.
struct InvokeAnswer {
  bool ok = false;
  std::string json;
  friend bool operator==(const InvokeAnswer&, const InvokeAnswer&) = default;
};

// Takes exactly one answer; later answers are ignored. Any thread. Text in a value that is not
// UTF-8 goes to the page as U+FFFD.
class InvokeResponder {
 public:
  explicit InvokeResponder(std::function<void(InvokeAnswer)> sink);
  void resolve(const nlohmann::ordered_json& value);
  void reject(const nlohmann::json& error);
  void answer(InvokeAnswer answer);

 private:
  std::mutex mutex_;
  std::function<void(InvokeAnswer)> sink_;
};

inline constexpr std::string_view kChannelFetchCommand = "plugin:__trellis_channel__|fetch";

struct InvokeCall {
  std::string command;
  InvokePayload payload;
  std::string window_label;
  std::string webview_label;
  CallingPage page;
  AppHandle app;
  std::shared_ptr<InvokeResponder> responder;
  // The grants that admitted the call (empty for unchecked calls); they live as long as the app.
  std::vector<const CommandGrant*> grants;
};

// Takes a call and answers it (true), or declines it without answering (false).
using CommandHandler = std::function<bool(InvokeCall&)>;

// The verdict for a page URL: local content or remote with its URL.
CallingPage calling_page(const url::Url& page_url);

// UI thread (guards itself). Checks, routes and answers one call.
void invoke(InvokeCall call);

std::string not_found_text(std::string_view command);

}  // namespace platform
