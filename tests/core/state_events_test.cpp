// Shared state by type and application events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_test_support.h"

namespace sample {
struct SettingsHolder {
  int value = 0;
};
}  // namespace sample

namespace {

TEST(SharedState, TheFirstRegistrationOfATypeStays) {
  core_test::Harness h;
  h.start();
  EXPECT_EQ(h.handle().try_state<sample::SettingsHolder>(), nullptr);
  EXPECT_TRUE(h.handle().manage_state(std::make_shared<sample::SettingsHolder>(1)));
  // The second object is turned down and the first stays, so the value read next is 1; callers
  // have to check the result to know whether theirs was taken.
  EXPECT_FALSE(h.handle().manage_state(std::make_shared<sample::SettingsHolder>(2)));
  EXPECT_EQ(h.handle().state<sample::SettingsHolder>().value, 1);
}

TEST(SharedState, LookingUpAnAbsentTypeEndsAbnormallyNamingTheType) {
  core_test::Harness h;
  h.start();
  try {
    h.handle().state<sample::SettingsHolder>();
    FAIL() << "no fatal error";
  } catch (const platform::FatalError& error) {
    // The message carries the fully qualified type name, so moving or renaming the struct changes
    // the expected text.
    EXPECT_STREQ(error.what(), "state() called before manage() for sample::SettingsHolder");
  }
}

TEST(Events, ListenersGetOnlyLaterEventsUntilTheyUnlisten) {
  core_test::Harness h;
  h.start();
  std::vector<std::string> early, late;
  // Listeners receive the payload as JSON text, which is why the expected entries keep their
  // brackets and quotes.
  auto first = h.handle().listen_event("deep-link://new-url", [&](const std::string& p) { early.push_back(p); });
  h.handle().emit("deep-link://new-url", nlohmann::json::array({"a://1"}));
  h.handle().listen_event("deep-link://new-url", [&](const std::string& p) { late.push_back(p); });
  h.handle().emit("deep-link://new-url", nlohmann::json::array({"a://2"}));
  h.handle().emit("other", 3);
  h.handle().unlisten_event(first);
  // Only the second listener is left, and the null payload reaches it as the text "null". The
  // early list therefore holds events one and two, the late list event two and this one.
  h.handle().emit("deep-link://new-url", nullptr);
  EXPECT_EQ(early, (std::vector<std::string>{R"(["a://1"])", R"(["a://2"])"}));
  EXPECT_EQ(late, (std::vector<std::string>{R"(["a://2"])", "null"}));
}

}  // namespace
