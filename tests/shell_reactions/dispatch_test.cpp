#include <gtest/gtest.h>

#include "config/deployment_values.h"
#include "src/commands/desktop_info.h"
#include "tests/shell_reactions/shell_fixture.h"

namespace halvoran::testing {
namespace {

using nlohmann::json;

class DispatchTest : public ShellTest {};

TEST(DesktopInfo, AnswersThreeMembersInOrderWithoutWhiteSpace) {
  EXPECT_EQ(desktop_info(kWindowsX64, "0.1.0").dump(),
            R"({"platform":"windows","arch":"x86_64","version":"0.1.0"})");
  EXPECT_EQ(desktop_info(BuildTarget{"linux", "x86_64"}, "0.1.0").dump(),
            R"({"platform":"linux","arch":"x86_64","version":"0.1.0"})");
}

TEST_F(DispatchTest, DesktopInfoIgnoresWhateverArgumentsTheCallCarries) {
  auto expected = ok(desktop_info(kBuildTarget, config::deployment::kAppVersion));
  EXPECT_EQ(call("desktop_info", json::object()), expected);
  EXPECT_EQ(call("desktop_info", {{"platform", "windows"}, {"x", nullptr}}), expected);
  EXPECT_EQ(call("desktop_info", json::array({1, 2})), expected);
}

TEST_F(DispatchTest, RawBytesFailOnlyForCommandsThatReadAnArgument) {
  const std::vector<uint8_t> bytes{1, 2, 3};
  auto remote = std::string(config::deployment::kRemoteOrigin) + "/";
  EXPECT_TRUE(call_with("desktop_info", bytes, remote).ok);
  EXPECT_TRUE(call_with("open_logs_folder", bytes, remote).ok);
  EXPECT_TRUE(call_with("get_desktop_settings", bytes, remote).ok);
  EXPECT_EQ(call_with("notify_alert", bytes, remote),
            err("invalid args `title` for command `notify_alert`: command notify_alert expected a "
                "value for key title but the IPC call used a bytes payload"));
  EXPECT_EQ(call_with("update_tray_status", bytes, remote),
            err("invalid args `status` for command `update_tray_status`: command update_tray_status "
                "expected a value for key status but the IPC call used a bytes payload"));
  EXPECT_EQ(call_with("set_desktop_setting", bytes, remote),
            err("invalid args `key` for command `set_desktop_setting`: command set_desktop_setting "
                "expected a value for key key but the IPC call used a bytes payload"));
}

TEST_F(DispatchTest, NamesThatAreNotExactlyOneOfTheSixAreLeftToThePlatform) {
  // From the local start page the bridge checks nothing, so the dispatcher sees every name.
  for (std::string name : {"Desktop_info", "DESKTOP_INFO", "desktop_info ", " desktop_info",
                           "desktop_inf", "get_desktop_setting", "get_desktop_settingss",
                           "notify", "", "update_tray_status\n"}) {
    EXPECT_EQ(call_with(name, json::object(), std::nullopt), err("Command " + name + " not found"))
        << name;
  }
  EXPECT_TRUE(logged().empty());
}

struct ArgCase {
  std::string command;
  json args;
  std::string answer;
};

TEST_F(DispatchTest, FirstArgumentThatFailsIsTheAnswer) {
  const std::vector<ArgCase> cases = {
      {"set_desktop_setting", {{"key", "close_to_tray"}},
       "invalid args `value` for command `set_desktop_setting`: command set_desktop_setting missing "
       "required key value"},
      {"set_desktop_setting", {{"key", "close_to_tray"}, {"value", "true"}},
       "invalid args `value` for command `set_desktop_setting`: invalid type: string \"true\", "
       "expected a boolean"},
      {"set_desktop_setting", {{"key", 5}, {"value", true}},
       "invalid args `key` for command `set_desktop_setting`: invalid type: integer `5`, expected a "
       "string"},
      {"set_desktop_setting", {{"Key", "autostart"}, {"value", true}},
       "invalid args `key` for command `set_desktop_setting`: command set_desktop_setting missing "
       "required key key"},
      {"notify_alert", {{"title", nullptr}, {"body", "b"}, {"route", "/alerts"}},
       "invalid args `title` for command `notify_alert`: invalid type: null, expected a string"},
      {"notify_alert", {{"body", "b"}},
       "invalid args `title` for command `notify_alert`: command notify_alert missing required key "
       "title"},
      {"notify_alert", {{"title", "t"}, {"body", false}},
       "invalid args `body` for command `notify_alert`: invalid type: boolean `false`, expected a "
       "string"},
      {"notify_alert", {{"title", "t"}, {"body", "b"}, {"route", json::array()}},
       "invalid args `route` for command `notify_alert`: invalid type: sequence, expected a string"},
      {"notify_alert", json::array({"t", "b", "/alerts"}),
       "invalid args `title` for command `notify_alert`: command notify_alert missing required key "
       "title"},
      {"update_tray_status", {{"n_stations", 1}},
       "invalid args `status` for command `update_tray_status`: command update_tray_status missing "
       "required key status"},
      {"update_tray_status", {{"status", 1.5}},
       "invalid args `status` for command `update_tray_status`: invalid type: floating point `1.5`, "
       "expected struct TrayStatus"},
  };
  for (const ArgCase& c : cases) {
    EXPECT_EQ(call(c.command, c.args), err(c.answer)) << c.command << " " << c.args.dump();
  }
  EXPECT_TRUE(backend().notifications().empty());
  EXPECT_EQ(call("get_desktop_settings", json::object()).json.find("\"close_to_tray\":true") !=
                std::string::npos,
            true);
  EXPECT_TRUE(logged().empty());
}

TEST_F(DispatchTest, OpenLogsFolderHandsTheLogFolderToTheSystem) {
  EXPECT_EQ(call("open_logs_folder", {{"path", "/etc"}}), ok(nullptr));
  auto folder = app().app_log_dir();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(backend().opened(), std::vector<std::string>{folder->string()});
  EXPECT_TRUE(folder->string().ends_with(std::string(config::deployment::kIdentifier) + "/logs"));
  EXPECT_TRUE(logged().empty());
}

TEST_F(DispatchTest, OpenLogsFolderWithoutAKnownFolderAnswersThePathError) {
  backend().set_paths_unknown(true);
  EXPECT_EQ(call("open_logs_folder", json::object()), err("unknown path"));
  EXPECT_TRUE(backend().opened().empty());
  EXPECT_TRUE(logged().empty());
}

TEST_F(DispatchTest, OpenLogsFolderReportsAFailedOpener) {
  backend().fail_opener("no handler for inode/directory");
  EXPECT_EQ(call("open_logs_folder", json::object()), err("open failed"));
  EXPECT_EQ(logged(), std::vector<std::string>{
                          "[halvoran_desktop_lib::commands][WARN] папка логов не открылась: no "
                          "handler for inode/directory"});
}

}  // namespace
}  // namespace halvoran::testing
