#include <gtest/gtest.h>

#include "src/commands/notify_alert.h"
#include "src/settings/settings_state.h"
#include "tests/shell_reactions/shell_fixture.h"

namespace halvoran::testing {
namespace {

using nlohmann::json;
using platform::headless::Notification;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kRouteWarning = "[halvoran_desktop_lib::commands][WARN] notify_alert: отвергнут маршрут вне whitelist";

class NotifyAlertTest : public ShellTest {
 protected:
  platform::InvokeAnswer notify(std::string title, std::string body, std::string route) {
    return call("notify_alert", {{"title", title}, {"body", body}, {"route", route}});
  }
  void set_enabled(bool on) {
    ASSERT_EQ(call("set_desktop_setting", {{"key", "notifications_enabled"}, {"value", on}}), ok(nullptr));
    log_mark();
  }
};

struct PayloadCase {
  std::string title;
  std::string body;
  bool accepted;
};

TEST_F(NotifyAlertTest, TitleAndBodyAreCountedInCharacters) {
  const std::vector<PayloadCase> cases = {
      {"", "b", false},
      {"T", "", true},
      {"   ", "", true},
      {repeat("Ж", 120), "b", true},  // 240 bytes
      {repeat("Ж", 121), "b", false},
      {repeat("a", 119) + "😀", "b", true},  // a 4-byte character counts once
      {repeat("a", 121), "b", false},
      {"t", repeat("я", 400), true},
      {"t", repeat("я", 401), false},
      {"t", repeat("x", 401), false},
  };
  for (const PayloadCase& c : cases) {
    auto answer = notify(c.title, c.body, "/alerts");
    EXPECT_EQ(answer, c.accepted ? ok(nullptr) : err("bad payload")) << c.title.size() << "/" << c.body.size();
  }
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(backend().notifications().size(), 5u);
}

TEST_F(NotifyAlertTest, ShowsTheTitleAndTheBody) {
  EXPECT_EQ(notify("Авария на станции", "Инвертор 3 отключён", "/stations/kyiv-01"), ok(nullptr));
  const std::vector<Notification> shown{{"Авария на станции", "Инвертор 3 отключён"}};
  EXPECT_EQ(backend().notifications(), shown);
}

TEST(AlertRoute, TheRouteList) {
  const std::string id64 = repeat("a", 64);
  for (const std::string& route : std::vector<std::string>{"/alerts", "/stations", "/settings", "/stations/a", "/stations/-",
                            "/stations/_", "/stations/kyiv_01-b", "/stations/" + id64}) {
    EXPECT_TRUE(is_alert_route(route)) << route;
  }
  for (const std::string& route : std::vector<std::string>{"", "/", "/stations/", "/stations/Kyiv", "/stations/a/b",
                            "/stations/a?x=1", "/stations/é", "/stations/a.b", "/stations/a%2e",
                            "/alerts/", "/Alerts", "/alerts?x", "/alerts#f", "/settings/",
                            "/dashboard", "/stations/" + id64 + "a", "alerts", "/stations//a"}) {
    EXPECT_FALSE(is_alert_route(route)) << route;
  }
}

TEST_F(NotifyAlertTest, ARouteOffTheListIsRefusedWithOneWarning) {
  for (const std::string& route : std::vector<std::string>{"/stations/", "/stations/A1", "/stations/a/b", "/stations/a?q",
                            "/stations/ж", "/alerts/", "/Alerts", "/reports", "",
                            "/stations/" + repeat("b", 65)}) {
    log_mark();
    EXPECT_EQ(notify("t", "b", route), err("bad route")) << route;
    EXPECT_EQ(logged(), std::vector<std::string>{kRouteWarning}) << route;
  }
  log_mark();
  EXPECT_EQ(notify("t", "b", "/stations/" + repeat("b", 64)), ok(nullptr));
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(backend().notifications().size(), 1u);
}

TEST_F(NotifyAlertTest, ABadPayloadComesBeforeABadRouteAndIsNotLogged) {
  EXPECT_EQ(notify("", "b", "/nowhere"), err("bad payload"));
  EXPECT_TRUE(logged().empty());
}

TEST_F(NotifyAlertTest, NotificationsOffSilencesOnlyValidCalls) {
  set_enabled(false);
  EXPECT_EQ(notify("t", "b", "/alerts"), ok(nullptr));
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(notify(repeat("t", 121), "b", "/alerts"), err("bad payload"));
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(notify("t", "b", "/alerts/"), err("bad route"));
  EXPECT_EQ(logged(), std::vector<std::string>{kRouteWarning});
  EXPECT_TRUE(backend().notifications().empty());
}

TEST_F(NotifyAlertTest, APoisonedSettingsLockCountsAsOn) {
  set_enabled(false);
  poison(app().state<SettingsState>().settings);
  EXPECT_EQ(notify("t", "b", "/settings"), ok(nullptr));
  const std::vector<Notification> shown{{"t", "b"}};
  EXPECT_EQ(backend().notifications(), shown);
  EXPECT_TRUE(app().state<SettingsState>().settings.is_poisoned());
}

TEST_F(NotifyAlertTest, AFailingNotifierAnswersNotifyFailed) {
  backend().fail_notifications("org.freedesktop.DBus.Error.ServiceUnknown");
  EXPECT_EQ(notify("t", "b", "/alerts"), err("notify failed"));
  EXPECT_EQ(logged(), std::vector<std::string>{
                          "[halvoran_desktop_lib::commands][WARN] нативное уведомление не показалось: "
                          "org.freedesktop.DBus.Error.ServiceUnknown"});
}

}  // namespace
}  // namespace halvoran::testing
