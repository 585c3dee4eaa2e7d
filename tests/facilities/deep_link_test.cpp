// Deep links on the headless backend: the settings shapes, the own launch at set-up and later
// launches offered by the single-instance guard.
#include <gtest/gtest.h>

#include "platform/facilities/deep_link.h"
#include "platform/facilities/single_instance.h"
#include "tests/core/core_test_support.h"

namespace {

using nlohmann::json;
using platform::DeepLinks;

// With no settings the context gets no "deep-link" entry at all, which is a different case from an
// entry holding an empty object. Both have to read as an empty list of schemes.
std::shared_ptr<platform::AppContext> context_with(std::optional<json> settings) {
  auto context = core_test::make_context();
  if (settings) context->plugin_settings["deep-link"] = *settings;
  return context;
}

// Wraps the names in the one nesting that carries them: {"desktop": {"schemes": ["a", "b"]}}.
json schemes(std::initializer_list<const char*> list) {
  return json{{"desktop", {{"schemes", json(list)}}}};
}

TEST(DeepLinkSettings, ShapesThatReadAndShapesThatFail) {
  struct Case {
    std::optional<json> settings;
    std::optional<std::vector<std::string>> expected;  // none: the set-up fails
  };
  // A level that is absent reads as no schemes, while a level of the wrong type fails: an array
  // for the entry, a string for "desktop" or for "schemes", or a number among the names.
  const Case cases[] = {
      {std::nullopt, std::vector<std::string>{}},
      {schemes({"halvoran"}), std::vector<std::string>{"halvoran"}},
      {schemes({"a", "b"}), std::vector<std::string>{"a", "b"}},
      {json::object(), std::vector<std::string>{}},
      {json{{"desktop", json::object()}}, std::vector<std::string>{}},
      {json::array(), std::nullopt},
      {json{{"desktop", "halvoran"}}, std::nullopt},
      {json{{"desktop", {{"schemes", "halvoran"}}}}, std::nullopt},
      {json{{"desktop", {{"schemes", {1}}}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    core_test::Harness h;
    auto builder = platform::create_app_builder(h.backend);
    builder.add_facility(std::make_unique<platform::DeepLinkFacility>());
    // The result is kept rather than unwrapped, since some of the cases expect the build to fail
    // and then look at its error text.
    auto built = platform::build_app(std::move(builder), context_with(c.settings));
    SCOPED_TRACE(c.settings ? c.settings->dump() : "no entry");
    if (!c.expected) {
      ASSERT_FALSE(built.has_value());
      EXPECT_NE(built.error().find("deep-link"), std::string::npos) << built.error();
      continue;
    }
    ASSERT_TRUE(built.has_value()) << built.error();
    // The harness reaches the state through its own app, so the built one is moved into it before
    // handle() is used.
    h.app.emplace(std::move(*built));
    EXPECT_EQ(h.handle().state<DeepLinks>().schemes(), *c.expected);
  }
}

// Each case runs a fresh app whose own launch carries the given arguments, with "halvoran" as the
// one configured scheme. The current link and the answer of launch_link must agree in every case.
TEST(DeepLinkOwnLaunch, OnlyASingleArgumentOfAConfiguredSchemeBecomesTheCurrentLink) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> current;
  };
  // Links come back in normal form: the scheme is lowered while "Stations" keeps its capital, and
  // "%2e%2e" counts as "..", so a/%2e%2e/b becomes a/b. The scheme must match whole, so
  // "halvoranx" is refused, and a valid link followed by "--flag" is refused too.
  const Case cases[] = {
      {{"/bin/app", "halvoran://stations/st-1"}, "halvoran://stations/st-1"},
      {{"/bin/app", "HALVORAN://Stations/x"}, "halvoran://Stations/x"},
      {{"/bin/app", "halvoran://a/%2e%2e/b"}, "halvoran://a/b"},
      {{"/bin/app", "halvoran://a/../b"}, "halvoran://a/b"},
      {{"/bin/app"}, std::nullopt},
      {{"/bin/app", "halvoran://a", "--flag"}, std::nullopt},
      {{"/bin/app", "https://example.com/"}, std::nullopt},
      {{"/bin/app", "halvoranx://a"}, std::nullopt},
      {{"/bin/app", "not a url"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    core_test::Harness h;
    // Set before the build, because the link of the own launch is taken during set-up.
    h.backend->set_own_launch({c.args, "/"});
    auto builder = platform::create_app_builder(h.backend);
    builder.add_facility(std::make_unique<platform::DeepLinkFacility>());
    h.build(std::move(builder), context_with(schemes({"halvoran"})));
    auto current = h.handle().state<DeepLinks>().current();
    // The same rule answers for any argument list, without taking the link.
    auto carried = h.handle().state<DeepLinks>().launch_link(c.args);
    EXPECT_EQ(carried ? std::optional(carried->href()) : std::nullopt, c.current);
    if (!c.current) {
      EXPECT_FALSE(current.has_value());
      continue;
    }
    ASSERT_TRUE(current.has_value());
    ASSERT_EQ(current->size(), 1u);
    EXPECT_EQ((*current)[0].href(), *c.current);
  }
}

// The guard is added before the deep links, yet the link event has to reach its listener before
// the guard's callback runs. Both write to one list, so the order of its entries is the order of
// the calls.
TEST(DeepLinkLaterLaunch, TheEventComesBeforeTheCallbackWithTheSerializedLink) {
  core_test::Harness h;
  std::vector<std::string> seen;
  auto builder = platform::create_app_builder(h.backend);
  builder.add_facility(std::make_unique<platform::SingleInstanceFacility>(
      [&](platform::AppHandle&, const std::vector<std::string>& args, const std::string& cwd) {
        seen.push_back("callback " + std::to_string(args.size()) + " " + cwd);
      }));
  builder.add_facility(std::make_unique<platform::DeepLinkFacility>());
  h.build(std::move(builder), context_with(schemes({"halvoran"})));
  platform::start_app(*h.app);
  h.handle().state<DeepLinks>().on_open_url([&](const std::string& payload) {
    seen.push_back("event " + payload);
  });

  // The first launch carries a lone link, the second a link with one argument too many, the third
  // no link. All three reach the callback, but the first alone raises an event.
  h.backend->later_launch({{"/bin/app", "HALVORAN://stations/a/../b"}, "/home"});
  h.backend->later_launch({{"/bin/app", "halvoran://alerts", "--x"}, "/tmp"});
  h.backend->later_launch({{"/bin/app"}, "/"});
  h.backend->run_until_idle();

  EXPECT_EQ(seen, (std::vector<std::string>{"event [\"halvoran://stations/b\"]", "callback 2 /home",
                                            "callback 3 /tmp", "callback 1 /"}));
  // The two launches without an accepted link leave the current one in place instead of clearing
  // it.
  auto current = h.handle().state<DeepLinks>().current();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ((*current)[0].href(), "halvoran://stations/b");
}

}  // namespace
