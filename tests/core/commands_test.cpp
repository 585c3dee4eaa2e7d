// The core's own page commands: the event round trip between a page and the app, the app
// group, the path helpers, window queries and toggles, and the keys answered as not supported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_test_support.h"
#include "platform/core/core_commands.h"
#include "platform/core/ipc_args.h"

namespace {

using nlohmann::json;
using platform::InvokeAnswer;

// Ordered JSON keeps members as written. Answers are compared as text, so
// {"width":300,"height":200} must not be sorted into height first.
InvokeAnswer ok(nlohmann::ordered_json value) { return {true, value.dump()}; }
// An error travels as a JSON string, so the text gets its quotes and escapes from dump().
InvokeAnswer err(std::string text) { return {false, json(text).dump()}; }

// A running app for the command tests, with a window "second" beside "main" and a grant for each
// command they call. Having two windows lets a test tell the calling window from the one a command
// acts on.
struct CoreApp : core_test::Harness {
  CoreApp() {
    auto caps = std::make_shared<platform::CapabilitySet>();
    // The pattern "*" covers both windows, but the grant is for local pages. A key without a grant
    // would be refused by the access check before its command could answer.
    auto grant = [&](const std::string& key) { caps->grant_table[key] = {core_test::local_grant("*")}; };
    // These keys are granted too, so that their calls reach the "not supported" answer and not the
    // refusal.
    for (const auto& key : platform::unsupported_core_commands()) grant(key);
    for (const char* key :
         {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
          "plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:app|trellis_version",
          "plugin:app|bundle_type", "plugin:app|supports_multiple_windows", "plugin:path|join",
          "plugin:path|basename", "plugin:window|title", "plugin:window|inner_size",
          "plugin:window|is_visible", "plugin:window|internal_toggle_maximize", "plugin:window|is_maximized",
          "plugin:window|get_all_windows", "plugin:webview|internal_toggle_devtools"}) {
      grant(key);
    }
    // The grants are complete before the context is made from them; the second window comes
    // afterwards because it is built through the running app's handle.
    start(core_test::make_context(caps));
    platform::WindowSpec second;
    second.label = "second";
    second.url = "index.html";
    second.title = "Second";
    second.inner_size = {300, 200};
    EXPECT_TRUE(handle().build_webview_window(second).has_value());
  }
  // Sends the call as the page in the given window would. If there is no answer, value() throws
  // and the test fails.
  InvokeAnswer call(std::string window, std::string command, json args = json::object()) {
    return backend->page_invoke(window, std::move(command), std::move(args)).value();
  }
  // Messages come oldest first, so back() is the latest. Parsing them makes the comparison
  // independent of spacing and member order.
  std::vector<json> page_messages(const char* window) {
    std::vector<json> out;
    for (const auto& text : backend->window(window)->page_messages()) out.push_back(json::parse(text));
    return out;
  }
};

// The message a listening page should receive: "listener" is the id that the listen call answered
// with, and "handler" is the number the page itself passed in.
json event_message(const char* name, json listener, int handler, json payload) {
  return json{{"kind", "event"}, {"event", name}, {"listener", listener}, {"handler", handler}, {"payload", payload}};
}

TEST(CoreEvents, RoundTripBetweenAPageAndTheApp) {
  CoreApp app;
  // The page listens; the app emits; the page receives.
  auto listened = app.call("main", "plugin:event|listen", {{"event", "deep-link://new-url"}, {"handler", 7}});
  ASSERT_TRUE(listened.ok) << listened.json;
  // The id stays a JSON value because the test just hands it back and compares it, without relying
  // on its form.
  json id = json::parse(listened.json);
  app.handle().emit("deep-link://new-url", json::array({"halvoran://stations/a"}));
  EXPECT_EQ(app.page_messages("main"),
            std::vector<json>{event_message("deep-link://new-url", id, 7, json::array({"halvoran://stations/a"}))});

  // The page emits: the app's listeners and every page listener receive it.
  std::vector<std::string> app_got;
  // This listener stays registered, so app_got gains one entry for each later page emit: the
  // object, the wide number and the targeted event make the three counted below.
  app.handle().listen_event("deep-link://new-url", [&](const std::string& p) { app_got.push_back(p); });
  EXPECT_EQ(app.call("second", "plugin:event|emit", {{"event", "deep-link://new-url"}, {"payload", {{"k", 1}}}}), ok(nullptr));
  EXPECT_EQ(app_got, std::vector<std::string>{R"({"k":1})"});
  // The event was sent by "second" and still reaches "main", so a plain emit is not confined to
  // the sender's window.
  EXPECT_EQ(app.page_messages("main").back(), event_message("deep-link://new-url", id, 7, {{"k", 1}}));
  // A number too wide for 64 bits is passed on as the number a JSON reader makes of it.
  EXPECT_EQ(app.call("second", "plugin:event|emit",
                     platform::parse_call_json(R"({"event":"deep-link://new-url","payload":[100000000000000000000]})").value()),
            ok(nullptr));
  // 100000000000000000000 is above the largest 64-bit value, about 1.8e19, so it is held as a
  // double and written as 1e+20.
  EXPECT_EQ(app_got.back(), "[1e+20]");

  // emit_to another window: the app hears it, the page of "main" does not.
  EXPECT_EQ(app.call("main", "plugin:event|emit_to", {{"target", "second"}, {"event", "deep-link://new-url"}}), ok(nullptr));
  // The targeted emit carried no payload and still succeeded. The page count stays at three: the
  // app's own emit and the two plain emits from "second".
  EXPECT_EQ(app_got.size(), 3u);
  EXPECT_EQ(app.page_messages("main").size(), 3u);

  // After unlisten, and for a new page, nothing more reaches the page.
  EXPECT_EQ(app.call("main", "plugin:event|unlisten", {{"event", "deep-link://new-url"}, {"eventId", id}}), ok(nullptr));
  app.handle().emit("deep-link://new-url", 1);
  EXPECT_EQ(app.page_messages("main").size(), 3u);
  // Registers a new listener first, since after the unlisten there would be nothing left for the
  // navigation to remove.
  ASSERT_TRUE(app.call("main", "plugin:event|listen", {{"event", "e"}, {"handler", 1}}).ok);
  ASSERT_EQ(app.backend->attempt_navigation("main", "trellis://localhost/other.html"), true);
  // The listener belonged to the page that has left. Were it kept, the new page would be sent
  // handler number 1, which it did not register.
  app.handle().emit("e", 1);
  EXPECT_EQ(app.page_messages("main").size(), 3u);
}

TEST(CoreEvents, APageListeningToCloseRequestsKeepsItsWindowOpen) {
  CoreApp app;
  const char* event = "trellis://close-requested";
  auto listened = app.call("main", "plugin:event|listen", {{"event", event}, {"handler", 3}});
  ASSERT_TRUE(listened.ok) << listened.json;
  json id = json::parse(listened.json);
  // Gives "second" a listener for another event, so its silence below shows that events are
  // matched by name.
  ASSERT_TRUE(app.call("second", "plugin:event|listen", {{"event", "trellis://other"}, {"handler", 1}}).ok);

  // Each close request of "main" keeps it open and reaches its page; "second" hears nothing.
  EXPECT_FALSE(app.backend->request_close("main"));
  EXPECT_FALSE(app.backend->request_close("main"));
  EXPECT_FALSE(app.backend->window("main")->destroyed());
  // Two requests give two equal messages, each with a null payload.
  EXPECT_EQ(app.page_messages("main"), std::vector<json>(2, event_message(event, id, 3, nullptr)));
  EXPECT_TRUE(app.page_messages("second").empty());

  // Once the page stops listening the close goes ahead; a listener in another window does not
  // hold it, and a listener whose page has left holds nothing.
  ASSERT_TRUE(app.call("second", "plugin:event|listen", {{"event", event}, {"handler", 2}}).ok);
  EXPECT_EQ(app.call("main", "plugin:event|unlisten", {{"event", event}, {"eventId", id}}), ok(nullptr));
  // "second" is listening for the same event at this moment, so the close going ahead proves that
  // a window is held by its own page's listener alone.
  EXPECT_TRUE(app.backend->request_close("main"));
  EXPECT_TRUE(app.backend->window("main")->destroyed());
  // Although it now listens for close requests, "second" is not told about the one for "main".
  EXPECT_TRUE(app.page_messages("second").empty());
  // Leaving the page drops its listener without an unlisten call, so the close below is no longer
  // held.
  ASSERT_EQ(app.backend->attempt_navigation("second", "trellis://localhost/other.html"), true);
  EXPECT_TRUE(app.backend->request_close("second"));
}

TEST(CoreEvents, ArgumentErrors) {
  CoreApp app;
  // The handler must be unsigned, so -1 is refused. The answer names the argument, the command and
  // the reason.
  EXPECT_EQ(app.call("main", "plugin:event|listen", {{"event", "e"}, {"handler", -1}}),
            err("invalid args `handler` for command `plugin:event|listen`: invalid type: integer `-1`, expected u64"));
  EXPECT_EQ(app.call("main", "plugin:event|emit", json::object()),
            err("invalid args `event` for command `plugin:event|emit`: command plugin:event|emit missing required key event"));
}

TEST(CoreCommands, AppWindowAndPathAnswers) {
  CoreApp app;
  struct Case {
    const char* window;
    const char* command;
    json args;
    InvokeAnswer answer;
  };
  // The rows run in order on one app, so the maximize toggle has to stand before the query that
  // expects true. Without a "label" the calling window is meant; with one, the named window, and
  // an unknown name is an error. The join row becomes "/a/b/../c/d" and then "/a/c/d".
  const Case cases[] = {
      {"main", "plugin:app|version", json::object(), ok("1.2.3")},
      {"main", "plugin:app|name", json::object(), ok("Sample")},
      {"main", "plugin:app|identifier", json::object(), ok("org.example.sample")},
      {"main", "plugin:app|trellis_version", json::object(), ok("0.1.0")},
      {"main", "plugin:app|bundle_type", json::object(), ok(nullptr)},
      {"main", "plugin:app|supports_multiple_windows", json::object(), ok(true)},
      {"second", "plugin:window|title", json::object(), ok("Second")},
      {"main", "plugin:window|title", {{"label", "second"}}, ok("Second")},
      {"main", "plugin:window|title", {{"label", "nope"}}, err("window not found: nope")},
      {"second", "plugin:window|inner_size", json::object(), ok(nlohmann::ordered_json::parse(R"({"width":300,"height":200})"))},
      {"main", "plugin:window|is_visible", json::object(), ok(true)},
      {"main", "plugin:window|get_all_windows", json::object(), ok(json::array({"main", "second"}))},
      {"main", "plugin:window|internal_toggle_maximize", json::object(), ok(nullptr)},
      {"main", "plugin:window|is_maximized", json::object(), ok(true)},
      {"main", "plugin:webview|internal_toggle_devtools", json::object(), ok(nullptr)},
      {"main", "plugin:path|join", {{"paths", {"/a", "b/../c", "d"}}}, ok("/a/c/d")},
      {"main", "plugin:path|basename", {{"path", "/x/report.txt"}, {"ext", ".txt"}}, ok("report")},
      {"main", "plugin:path|join", {{"paths", "/a"}}, err("invalid args `paths` for command `plugin:path|join`: invalid type: string \"/a\", expected a sequence")},
  };
  for (const Case& c : cases) EXPECT_EQ(app.call(c.window, c.command, c.args), c.answer) << c.command;
  // The two toggles appear in the order called, while the queries in between leave no entry.
  EXPECT_EQ(app.backend->window("main")->operations(), (std::vector<std::string>{"toggle_maximize", "toggle_devtools"}));
}

TEST(CoreCommands, TheOtherDefaultKeysAnswerNotSupported) {
  CoreApp app;
  // The fixed count makes a change to the list visible; the loop alone would also pass for an
  // empty list.
  ASSERT_EQ(platform::unsupported_core_commands().size(), 56u);
  for (const auto& key : platform::unsupported_core_commands()) {
    EXPECT_EQ(app.call("main", key), err("Command " + key + " not supported"));
  }
}

TEST(PathHelpers, Table) {
  using namespace platform::path_commands;
  // A trailing slash does not count as an empty last part.
  EXPECT_EQ(basename("/a/b/", std::nullopt), "b");
  EXPECT_EQ(basename("/a/b.tar.gz", ".gz"), "b.tar");
  // A name that consists of the extension alone is kept, because removing it would leave nothing.
  EXPECT_EQ(basename(".gz", ".gz"), ".gz");
  EXPECT_EQ(basename("/", std::nullopt), std::unexpected(std::string("Couldn't get the basename")));
  EXPECT_EQ(dirname("/a/b/c"), "/a/b");
  // The parent of a top-level entry is the root, whereas the bare name on the next line has no
  // parent and gives an error.
  EXPECT_EQ(dirname("/a"), "/");
  EXPECT_EQ(dirname("a"), std::unexpected(std::string("Couldn't get the parent directory")));
  EXPECT_EQ(extname("/a/b.tar.gz"), "gz");
  // A leading dot marks a hidden file and starts no extension; in "b.tar.gz" above, the last dot
  // decides.
  EXPECT_EQ(extname("/a/.profile"), std::unexpected(std::string("Couldn't get the extension of the file")));
  EXPECT_TRUE(is_absolute("/a"));
  EXPECT_FALSE(is_absolute("a/b"));
  EXPECT_EQ(normalize("/a/./b/../c/"), "/a/c");
  // An empty result is written as ".", whether the input was empty or its parts cancelled out, as
  // in "a/..".
  EXPECT_EQ(normalize(""), ".");
  EXPECT_EQ(normalize("a/.."), ".");
  // Empty parts are skipped, so no double slash appears.
  EXPECT_EQ(join({"a", "", "b"}), "a/b");
  // The parts are applied to the base directory: "/home/u/x/../y" shortens to "/home/u/y".
  EXPECT_EQ(resolve({"x", "../y"}, "/home/u"), "/home/u/y");
  // An absolute part discards the base and the parts before it, so "x" and "/home/u" are gone and
  // "z" is added to "/etc".
  EXPECT_EQ(resolve({"x", "/etc", "z"}, "/home/u"), "/etc/z");
}

}  // namespace
