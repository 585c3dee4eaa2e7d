/*
 * Carries a page call from access check to answer. invoke runs route, which lets a handler take
 * the call, rejects it for lack of a grant, or declines it; a declined call gets the not-found
 * rejection. Answers pass through the call's responder, which uses its sink once.
 */
#include "platform/core/ipc.h"

#include <fmt/format.h>

#include "platform/core/app_inner.h"
#include "platform/core/core_commands.h"
#include "platform/core/local_content.h"

namespace platform {

InvokeResponder::InvokeResponder(std::function<void(InvokeAnswer)> sink) : sink_(std::move(sink)) {}

// Text that is not UTF-8 (a path, a system message) is answered with U+FFFD in its place
// rather than failing the answer.
void InvokeResponder::resolve(const nlohmann::ordered_json& value) {
  answer(InvokeAnswer{true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

void InvokeResponder::reject(const nlohmann::json& error) {
  answer(InvokeAnswer{false, error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

void InvokeResponder::answer(InvokeAnswer answer) {
  std::function<void(InvokeAnswer)> sink;
  {
    std::lock_guard lock(mutex_);
    // Emptying sink_ under the lock lets the first answer win; the sink then runs unlocked, so it
    // may answer again without deadlock.
    sink.swap(sink_);
  }
  if (sink) sink(std::move(answer));
}

CallingPage calling_page(const url::Url& page_url) {
  return CallingPage{is_local_content(page_url), std::make_shared<const url::Url>(page_url)};
}

std::string not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Checks, routes; true when someone took the call.
bool route(InvokeCall& call) {
  AppInner& inner = call.app.inner();
  const std::string& key = call.command;
  const bool plugin = key.starts_with(kPluginPrefix);
  static const CapabilitySet no_grants;
  const CapabilitySet& caps = inner.context->capabilities ? *inner.context->capabilities : no_grants;

  // With no manifest, a bare key such as greet is unchecked from a local page and checked from a
  // remote one.
  const bool checked = plugin ? key != kChannelFetchCommand : (!call.page.local || caps.app_manifest_present);
  if (checked) {
    call.grants = find_grants(caps, key, call.window_label, call.webview_label, call.page);
    if (call.grants.empty()) {
      call.responder->reject(acl_refusal_text(key));
      // True although refused: the call is answered, and false would make invoke reject it again.
      return true;
    }
  }

  if (!plugin) return inner.command_handler && inner.command_handler(call);

  std::string_view rest = std::string_view(key).substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  // plugin:path|join splits into path and join; without a bar nobody can take the key.
  if (bar == std::string_view::npos) return false;
  std::string_view name = rest.substr(0, bar);
  std::string_view command = rest.substr(bar + 1);
  // Core names win over a facility registered under the same name.
  if (is_core_plugin(name)) return handle_core_command(call, name, command);
  for (auto& facility : inner.facilities) {
    if (facility->name() == name) return facility->handle_command(call);
  }
  return false;
}

}  // namespace

void invoke(InvokeCall call) {
  call_guarded_on_ui([&] {
    if (!route(call)) {
      call.responder->reject(not_found_text(call.command));
    }
  });
}

}  // namespace platform
