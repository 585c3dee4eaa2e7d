// A page message of the IPC wire, as the remote application's page sends it through the web
// view (the page's key, the command as a JSON string, then its arguments or a byte body), read
// by the wire reader and handed to a fresh shell: through the bridge's access check to the
// dispatcher and its six commands, or to the platform's core commands that the capability
// tables grant the page (events, window and app queries, path helpers). A message the reader
// refuses (over the size cap, not JSON, nested too deep, a number beyond a double, no key or
// command) gets one of the reader's texts, which the web view hands back to the page. Every call
// is answered once with JSON; the settings in memory are the ones on disk; start at login is on
// exactly when its setting is; navigations stay on the remote origin. Then the user asks to close
// the window while close-to-tray is on: the window stays, whether the shell hides it or a page
// listening to the close request keeps it, and all the page is told is that close request.
#include <array>

#include <nlohmann/json.hpp>

#include "platform/backend/gtk/page_message.h"
#include "platform/core/window.h"
#include "src/settings/settings_store.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/shell_harness.h"

using namespace halvoran;

namespace {
// The page's IPC key; the seeds carry it.
constexpr std::string_view kKey = "fuzz";

bool is_reader_refusal(std::string_view text) {
  constexpr std::array<std::string_view, 4> kTexts = {"invalid IPC message", "IPC message without a valid key",
                                                      "IPC message without a command", "invalid IPC byte payload"};
  for (std::string_view known : kTexts) {
    if (text.starts_with(known)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto message = platform::gtk::read_page_message(fuzz::as_text(data, size), kKey);
  if (!message) {
    fuzz::check(is_reader_refusal(message.error()), "a refused message gets the reader's text");
    return 0;
  }

  fuzz::Shell& shell = fuzz::Shell::for_input();
  const auto answer = shell.page_call(message->command, std::move(message->payload));
  fuzz::check(answer.has_value(), "every call is answered");
  const auto reply = nlohmann::json::parse(platform::gtk::page_reply_text(*answer), nullptr, false);
  fuzz::check(reply.is_object() && reply["ok"] == answer->ok, "the reply is JSON");

  const auto settings = shell.page_call("get_desktop_settings", nlohmann::json::object());
  fuzz::check(settings && settings->ok, "the settings stay readable");
  const DesktopSettings on_disk = load_settings(shell.app());
  fuzz::check(settings->json == to_json(on_disk).dump(), "the settings in memory are the ones on disk");
  fuzz::check(shell.backend().autostart_entries().empty() != on_disk.autostart, "start at login follows its setting");
  shell.check_navigations();

  if (on_disk.close_to_tray) {
    const auto window = shell.backend().window("main");
    const size_t told_before = window->page_messages().size();
    fuzz::check(!shell.backend().request_close("main"), "a close request with close-to-tray on keeps the window");
    const auto told = window->page_messages();
    for (size_t i = told_before; i < told.size(); ++i) {
      const auto message = nlohmann::json::parse(told[i]);
      fuzz::check(message["kind"] == "event" && message["event"] == platform::kCloseRequestedEvent &&
                      message["payload"].is_null(),
                  "a close request tells the page nothing but the request");
    }
  }
  return 0;
}
