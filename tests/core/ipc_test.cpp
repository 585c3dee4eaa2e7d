// The IPC bridge as a page sees it: refusals, routing, "not found", argument errors, the
// missing-state answer, and a command that ends abnormally.
#include <gtest/gtest.h>

#include <string>

#include "core_test_support.h"
#include "platform/core/ipc_args.h"

namespace {

using nlohmann::json;
using platform::InvokeAnswer;
using platform::InvokeCall;

// Never registered as shared state, so looking it up exercises the missing-state answer.
struct Unregistered {};

// The app's own commands: "greet" (name: text, loud: boolean) and "needs_state".
bool app_commands(InvokeCall& call) {
  if (call.command == "greet") {
    auto name = platform::arg_string(call, "name");
    // The comma operator rejects first and then returns true: true means that the command was
    // recognised and answered, even if the answer is an error. Returning false here would claim
    // the command is unknown.
    if (!name) return call.responder->reject(name.error()), true;
    // Decoded after the name has passed, so a call lacking both arguments reports only `name`.
    auto loud = platform::arg_bool(call, "loud");
    if (!loud) return call.responder->reject(loud.error()), true;
    call.responder->resolve(*loud ? "HI " + *name : "hi " + *name);
    return true;
  }
  if (call.command == "needs_state") {
    auto state = platform::state_arg<Unregistered>(call, "state");
    if (!state) return call.responder->reject(state.error()), true;
    call.responder->resolve(nullptr);
    return true;
  }
  // Throws instead of answering, so the responder is neither resolved nor rejected.
  if (call.command == "ends_abnormally") platform::fatal("settings lock");
  // Nothing was answered; the bridge turns this into "Command ... not found".
  return false;
}

class SampleFacility : public platform::Facility {
 public:
  std::string_view name() const override { return "sample"; }
  std::expected<void, std::string> setup(platform::AppHandle&, const json*) override { return {}; }
  bool handle_command(InvokeCall& call) override {
    // The match is on the full name with its plugin prefix. A granted command that is declined
    // here, such as "plugin:sample|other", gets past the access check and ends as "not found".
    if (call.command != "plugin:sample|ping") return false;
    call.responder->resolve("pong");
    return true;
  }
};

struct BridgeApp : core_test::Harness {
  explicit BridgeApp(bool app_manifest = false) {
    // The gaps matter as much as the entries: "needs_state" and "plugin:window|close" are left out
    // to provoke refusals, while "plugin:sample|other" and "plugin:menu|new" are granted but have
    // no working handler, so their errors come from after the access check.
    auto caps = core_test::grant_all({"plugin:app|version", "plugin:sample|ping", "plugin:sample|other",
                                      "plugin:menu|new", "greet"});
    // Has to be set before the context is made, as the context holds the set as const.
    caps->app_manifest_present = app_manifest;
    auto builder = platform::create_app_builder(backend);
    builder.add_facility(std::make_unique<SampleFacility>()).set_command_handler(app_commands);
    build(std::move(builder), core_test::make_context(caps));
    platform::start_app(*app);
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = "index.html";
    // An EXPECT, because the ASSERT macros return from the function on failure and cannot be used
    // in a constructor.
    EXPECT_TRUE(handle().build_webview_window(spec).has_value());
  }
  // Leaving out the page means the call comes from the window's own local page; otherwise the
  // given address is treated as the caller. The final value() throws if the call brought no
  // answer, so a missing answer cannot pass for an error answer.
  InvokeAnswer call(std::string command, platform::InvokePayload payload, std::optional<std::string> page = {}) {
    return backend->page_invoke("main", std::move(command), std::move(payload), std::move(page)).value();
  }
};

InvokeAnswer ok(json value) { return {true, value.dump()}; }
// Errors travel as JSON too, so the expected text is quoted and escaped: a message x is compared
// as "x" with its quotes.
InvokeAnswer err(std::string text) { return {false, json(text).dump()}; }

constexpr const char* kRemote = "https://app.example.com/stations/a";

TEST(Bridge, AnswersAsThePageSeesThem) {
  BridgeApp app;
  // One row is one call and its exact answer. Command names are matched literally, with case and
  // trailing blanks counting: "greet " is unknown, and its message shows two spaces before "not
  // found" because the name is repeated as sent.
  struct Case {
    std::string command;
    platform::InvokePayload payload;
    std::optional<std::string> page;
    InvokeAnswer answer;
  };
  // A raw byte payload has no keys, so decoding fails with its own message instead of "missing
  // required key".
  const std::vector<uint8_t> bytes{1, 2};
  const Case cases[] = {
      {"plugin:app|version", json::object(), {}, ok("1.2.3")},
      {"plugin:app|version", json::object(), kRemote, ok("1.2.3")},
      {"plugin:app|version", json::object(), "https://evil.example.com/", err("Command plugin:app|version not allowed by ACL")},
      {"plugin:window|close", json::object(), {}, err("Command plugin:window|close not allowed by ACL")},
      {"plugin:sample|ping", json::object(), {}, ok("pong")},
      {"plugin:sample|other", json::object(), {}, err("Command plugin:sample|other not found")},
      {"plugin:menu|new", json::object(), {}, err("Command plugin:menu|new not supported")},
      {std::string(platform::kChannelFetchCommand), json::object(), {}, err("Command plugin:__trellis_channel__|fetch not found")},
      // Bare commands: unchecked from local content, checked from remote pages.
      {"greet", json{{"name", "x"}, {"loud", true}}, {}, ok("HI x")},
      {"greet", json{{"name", "x"}, {"loud", false}}, kRemote, ok("hi x")},
      {"needs_state", json::object(), {}, err("state not managed for field `state` on command `needs_state`. You must call `.manage()` before using this command")},
      {"needs_state", json::object(), kRemote, err("Command needs_state not allowed by ACL")},
      {"Greet", json::object(), {}, err("Command Greet not found")},
      {"greet ", json::object(), {}, err("Command greet  not found")},
      // Argument errors: the first failing argument, in decoding order.
      {"greet", json::object(), {}, err("invalid args `name` for command `greet`: command greet missing required key name")},
      {"greet", json::array(), {}, err("invalid args `name` for command `greet`: command greet missing required key name")},
      {"greet", bytes, {}, err("invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload")},
      {"greet", json{{"name", nullptr}}, {}, err("invalid args `name` for command `greet`: invalid type: null, expected a string")},
      {"greet", json{{"name", 5}}, {}, err("invalid args `name` for command `greet`: invalid type: integer `5`, expected a string")},
      {"greet", json{{"name", "x"}}, {}, err("invalid args `loud` for command `greet`: command greet missing required key loud")},
      {"greet", json{{"name", "x"}, {"loud", "true"}}, {}, err("invalid args `loud` for command `greet`: invalid type: string \"true\", expected a boolean")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.call(c.command, c.payload, c.page), c.answer) << c.command << " from " << c.page.value_or("local");
  }
}

TEST(Bridge, WithAnAppManifestBareCommandsAreCheckedFromLocalContentToo) {
  BridgeApp app(true);
  EXPECT_EQ(app.call("greet", json{{"name", "x"}, {"loud", true}}), ok("HI x"));
  // Without the manifest flag this same local call reaches the handler and reports the missing
  // state. With it, the absent grant stops the call before the handler runs.
  EXPECT_EQ(app.call("needs_state", json::object()), err("Command needs_state not allowed by ACL"));
}

TEST(BridgeDeathTest, ACommandEndingAbnormallyEndsTheProcessWithoutAnAnswer) {
  // Runs the death test in a freshly started process instead of a bare fork, which matters because
  // the app has threads. The pattern is anchored at both ends, so an "answered:" line on stderr
  // would fail the test as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        BridgeApp app;
        auto answer = app.backend->page_invoke("main", "ends_abnormally", json::object());
        std::fprintf(stderr, "answered: %d\n", answer.has_value());
      },
      ::testing::ExitedWithCode(101), "^thread 'main' panicked: settings lock\n$");
}

// Integers and floats stay distinguishable: 5 prints bare and 5.0 keeps its fraction. Exponents
// are written out, so 1e21 becomes a 1 with 21 zeros and ".0". The largest unsigned 64-bit value
// must not turn negative, strings are escaped again, and arrays and objects give only their kind.
TEST(DescribeJsonValue, NamesValuesAsAJsonReaderDoes) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"5.0", "floating point `5.0`"},
      {"0.1", "floating point `0.1`"},
      {"-2.5", "floating point `-2.5`"},
      {"1e21", "floating point `1000000000000000000000.0`"},
      {"1.5e-7", "floating point `0.00000015`"},
      {R"("x")", R"(string "x")"},
      {R"("a\"b\\c\nd")", R"(string "a\"b\\c\nd")"},
      {R"("Привет")", R"(string "Привет")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, described] : cases) {
    EXPECT_EQ(platform::describe_json_value(json::parse(text)), described) << text;
  }
}

}  // namespace
