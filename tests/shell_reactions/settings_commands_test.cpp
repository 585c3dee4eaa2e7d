/*
 * Drives the two settings commands through page calls and checks the answer, the in-memory record,
 * the JSON file and the backend's login entries against each other. An accepted key changes record
 * and file, and for `autostart` the login entry as well; an unknown key, a value of the wrong type
 * or a poisoned lock leaves file and entries as they were. A later failure, in the file or in the
 * login entry, does not undo the record. Each test starts from a new home folder, so no settings
 * file exists until a set call writes one.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "src/settings/settings_state.h"
#include "src/settings/settings_store.h"
#include "tests/shell_reactions/shell_fixture.h"

namespace halvoran::testing {
namespace {

using nlohmann::json;

// The pieces join into one string, and the tests compare it as text, so member order and spacing
// count as much as the values.
constexpr std::string_view kDefaults =
    R"({"autostart":false,"close_to_tray":true,"notifications_enabled":true,)"
    R"("notification_sound":true,"auto_check_updates":true,"auto_download_updates":false,)"
    R"("first_close_hint_shown":false})";

class SettingsCommandsTest : public ShellTest {
 protected:
  std::filesystem::path file() { return settings_path(app()).value(); }
  // Gives nullopt only when the file cannot be opened; malformed content throws from the parser
  // and fails the test instead of passing for a missing file.
  std::optional<json> file_json() {
    std::ifstream in(file());
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
  }
  // `value` is json rather than bool so that a test can send a wrong type, such as the string
  // "false".
  platform::InvokeAnswer set(std::string key, json value) {
    return call("set_desktop_setting", {{"key", std::move(key)}, {"value", std::move(value)}});
  }
  // The app's own state object: a lock poisoned through it is the one the commands meet next.
  SettingsState& state() { return app().state<SettingsState>(); }
};

TEST_F(SettingsCommandsTest, DefaultsAreAnsweredInDeclaredOrderWithoutWhiteSpace) {
  // With no file on disk the answer below can only come from the built-in defaults.
  ASSERT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(call("get_desktop_settings", json::object()), (platform::InvokeAnswer{true, std::string(kDefaults)}));
}

TEST_F(SettingsCommandsTest, SettingAKeyChangesTheRecordAndTheFile) {
  EXPECT_EQ(set("close_to_tray", false), ok(nullptr));
  auto answer = call("get_desktop_settings", json::object());
  EXPECT_NE(answer.json.find(R"("close_to_tray":false)"), std::string::npos);
  EXPECT_EQ(file_json().value().at("close_to_tray"), false);
  EXPECT_TRUE(logged().empty());
}

TEST_F(SettingsCommandsTest, TheSameValueStillRewritesTheFileAndRepeatsTheSwitch) {
  ASSERT_EQ(set("notification_sound", true), ok(nullptr));
  // The value is already true, so only a write that does not depend on a change can bring the file
  // back.
  std::filesystem::remove(file());
  EXPECT_EQ(set("notification_sound", true), ok(nullptr));
  EXPECT_TRUE(std::filesystem::exists(file()));

  ASSERT_EQ(set("autostart", true), ok(nullptr));
  EXPECT_EQ(backend().autostart_entries().count("Halvoran"), 1u);
  // The facility is asked again although the value is already on: its failure shows it.
  backend().fail_autostart("registry busy");
  EXPECT_EQ(set("autostart", true), err("autostart failed"));
}

TEST_F(SettingsCommandsTest, AutostartSwitchesStartAtLogin) {
  EXPECT_EQ(set("autostart", true), ok(nullptr));
  auto entries = backend().autostart_entries();
  ASSERT_EQ(entries.count("Halvoran"), 1u);
  EXPECT_EQ(entries.at("Halvoran").executable, backend().paths().current_exe().value());
  EXPECT_EQ(set("autostart", false), ok(nullptr));
  EXPECT_TRUE(backend().autostart_entries().empty());
  EXPECT_TRUE(logged().empty());
}

TEST_F(SettingsCommandsTest, AFailedSwitchKeepsTheNewValue) {
  backend().fail_autostart("access denied");
  EXPECT_EQ(set("autostart", true), err("autostart failed"));
  // The backend's reason goes to the log only; the page gets a fixed text. Record and file keep
  // `true` although the login entry was not made.
  EXPECT_EQ(logged(), std::vector<std::string>{
                          "[halvoran_desktop_lib::commands][WARN] autostart не переключился: access denied"});
  auto answer = call("get_desktop_settings", json::object());
  EXPECT_NE(answer.json.find(R"("autostart":true)"), std::string::npos);
  EXPECT_EQ(file_json().value().at("autostart"), true);
}

TEST_F(SettingsCommandsTest, KeysAreComparedExactly) {
  // Near misses by case, word style, trailing white space and emptiness: keys are neither trimmed
  // nor folded before the comparison.
  for (std::string key : {"Autostart", "closeToTray", "close_to_tray ", "", "autostart\t", "CLOSE_TO_TRAY"}) {
    // Without a new mark the second key would see two warnings, its own and the first one's.
    log_mark();
    EXPECT_EQ(set(key, true), err("unknown key")) << key;
    EXPECT_EQ(logged(), std::vector<std::string>{"[halvoran_desktop_lib::commands][WARN] "
                                                 "set_desktop_setting: отвергнут неизвестный ключ"})
        << key;
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(backend().autostart_entries().empty());
  EXPECT_EQ(call("get_desktop_settings", json::object()).json, kDefaults);
}

TEST_F(SettingsCommandsTest, APoisonedLockAnswersLockForEveryKey) {
  poison(state().settings);
  // "no_such_key" answers "lock" and not "unknown key", which shows that the lock is taken before
  // the key is judged.
  for (std::string key : {"autostart", "close_to_tray", "no_such_key"}) {
    EXPECT_EQ(set(key, true), err("lock")) << key;
  }
  EXPECT_TRUE(logged().empty());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(backend().autostart_entries().empty());
  EXPECT_TRUE(state().settings.is_poisoned());
  // `lock()` still gives access to a poisoned value, so the record can be read here and shown to
  // hold its defaults.
  EXPECT_EQ(*state().settings.lock(), DesktopSettings{});
}

TEST_F(SettingsCommandsTest, AValueThatIsNotABooleanChangesNothing) {
  EXPECT_FALSE(set("close_to_tray", "false").ok);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(call("get_desktop_settings", json::object()).json, kDefaults);
}

TEST_F(SettingsCommandsTest, AnUnwritableFileStillAnswersSuccess) {
  // A plain file where the settings folder belongs: the folder cannot be made, the write fails.
  std::filesystem::create_directories(file().parent_path().parent_path());
  // The temporary stream closes at the end of this statement, so the obstacle is on disk before
  // the command runs.
  std::ofstream(file().parent_path()) << "not a folder";
  // The answer is success because the record took the value; the failed write shows only as one
  // warning in the log.
  EXPECT_EQ(set("notifications_enabled", false), ok(nullptr));
  auto answer = call("get_desktop_settings", json::object());
  EXPECT_NE(answer.json.find(R"("notifications_enabled":false)"), std::string::npos);
  auto lines = logged();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[halvoran_desktop_lib::settings][WARN] настройки не сохранились: "))
      << lines[0];
}

using SettingsCommandsDeathTest = SettingsCommandsTest;

TEST_F(SettingsCommandsDeathTest, GetWithAPoisonedLockEndsTheProgram) {
  // In this style the child process starts the test binary anew and runs this test up to the death
  // statement, rather than forking a process that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  poison(state().settings);
  // The child ends without TearDown or the global clean-up, so it removes its own files before the
  // call. The pattern is anchored at both ends: any further output on stderr fails the test.
  EXPECT_EXIT((remove_test_files(), call("get_desktop_settings", json::object())),
              ::testing::ExitedWithCode(101),
              "^thread 'main' panicked: settings lock\n$");
}

}  // namespace
}  // namespace halvoran::testing
