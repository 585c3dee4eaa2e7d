// The update flows on the headless backend against a local HTTPS update server: the start-up
// check (announce or install), the manual check (up to date, failed, install), the failure
// report of an installation, one installation at a time, the endpoint override from
// HALVORAN_UPDATER_URL, the progress records, and the updater facility's settings.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "flow_fixture.h"
#include "platform/core/fatal.h"
#include "platform/updater/updater_facility.h"
#include "src/updater/update_checks.h"
#include "src/updater/update_notifications.h"
#include "support/zip_maker.h"

namespace halvoran::flows {
namespace {

using halvoran::test::make_deflate_bomb;
using halvoran::test::make_zip;
using halvoran::test::make_zip_claiming;
using halvoran::test::Response;
using platform::headless::Notification;
using platform::log::Level;

const std::string kInfo = std::string(kUpdaterTarget) + "[INFO] ";
const std::string kWarn = std::string(kUpdaterTarget) + "[WARN] ";

const Notification kUpToDate{"Halvoran актуальна", "Установлена последняя версия 0.1.0."};
const Notification kCheckFailed{"Не удалось проверить обновления", "Сервер обновлений недоступен. Попробуйте позже."};
const Notification kInstallFailed{"Обновление не установилось",
                                  "Подробности — в журнале приложения (Настройки → Открыть папку логов)."};
const std::string kAvailableBody = "Установить: значок Halvoran в меню-баре → «Проверить обновления».";

// An executable installer as the package: "MZ" and then some bytes.
std::string exe_package(size_t size = 5000) {
  std::string package = "MZ";
  while (package.size() < size) package.push_back(static_cast<char>('a' + package.size() % 26));
  return package;
}

class UpdateFlows : public Flows {
 protected:
  // The records of the program's updater target.
  std::vector<std::string> updater_records() const {
    std::vector<std::string> out;
    for (const auto& r : log_records()) {
      if (r.starts_with(kUpdaterTarget)) out.push_back(r);
    }
    return out;
  }
  // The installer folders made in the temporary folder.
  std::vector<std::filesystem::path> installer_folders() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(temp_ / "tmp")) out.push_back(e.path());
    return out;
  }
  void expect_installed(const std::string& version) {
    const auto launched = hand_over_.launched();
    ASSERT_EQ(launched.size(), 1u);
    const std::filesystem::path program = launched[0].program;
    EXPECT_EQ(program.filename(), "Halvoran-" + version + "-installer.exe");
    EXPECT_TRUE(std::regex_match(program.parent_path().filename().string(),
                                 std::regex("Halvoran-" + std::regex_replace(version, std::regex("[.+]"), "\\$&") +
                                            "-updater-[A-Za-z0-9]{6}")));
    EXPECT_EQ(launched[0].parameters, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
    EXPECT_EQ(hand_over_.steps(), (std::vector<std::string>{"launch", "clean-up", "exit 0"}));
  }
};

TEST_F(UpdateFlows, StartupCheckAnnouncesTheExactVersionWhenDownloadIsOff) {
  start();
  offer("v1.2.0-rc.1+build.7", exe_package());
  run_flow([](platform::AppHandle app) { startup_update_check(app, false); });

  EXPECT_EQ(updater_records(), std::vector<std::string>{kInfo + "доступно обновление оболочки: 1.2.0-rc.1+build.7"});
  const std::vector<Notification> announced{{"Доступно обновление Halvoran 1.2.0-rc.1+build.7", kAvailableBody}};
  EXPECT_EQ(notifications(), announced);
  EXPECT_TRUE(hand_over_.launched().empty());
  EXPECT_EQ(requested(), std::vector<std::string>{"/desktop/latest.json"});  // nothing downloaded
}

TEST_F(UpdateFlows, StartupCheckInstallsWithoutNotificationWhenDownloadIsOn) {
  start();
  offer("1.2.0", exe_package());
  run_flow([](platform::AppHandle app) { startup_update_check(app, true); });

  EXPECT_EQ(updater_records(), (std::vector<std::string>{kInfo + "доступно обновление оболочки: 1.2.0",
                                                         kInfo + "устанавливаю обновление 1.2.0",
                                                         kInfo + "updater: загрузка завершена, устанавливаю"}));
  EXPECT_TRUE(notifications().empty());
  expect_installed("1.2.0");
}

TEST_F(UpdateFlows, StartupCheckWithoutUpdateOrWithFailureOnlyLogsAtInfo) {
  struct Case {
    std::map<std::string, Response> routes;
    std::string record;
  } cases[] = {
      {{{"/desktop/latest.json", Response{200, manifest("0.1.0", "https://localhost/p", "S")}}}, "оболочка актуальна"},
      {{{"/desktop/latest.json", Response{204, ""}}}, "оболочка актуальна"},
      {{{"/desktop/latest.json", Response{500, "{}"}}},
       "проверка обновлений недоступна: Could not fetch a valid release JSON from the remote"},
  };
  start();
  for (const auto& c : cases) {
    const size_t before = updater_records().size();
    serve(c.routes);
    for (bool auto_download : {false, true}) {
      run_flow([auto_download](platform::AppHandle app) { startup_update_check(app, auto_download); });
    }
    const auto records = updater_records();
    EXPECT_EQ(std::vector<std::string>(records.begin() + before, records.end()),
              std::vector<std::string>(2, kInfo + c.record));
  }
  EXPECT_TRUE(notifications().empty());
  EXPECT_TRUE(hand_over_.launched().empty());
}

TEST_F(UpdateFlows, ManualCheckOutcomes) {
  struct Case {
    const char* name;
    std::string offered;  // a version, or "" for a server without the manifest
    std::vector<std::string> records;
    std::vector<Notification> shown;
    bool installs;
  } cases[] = {
      {"up to date names the installed version", "0.0.9", {}, {kUpToDate}, false},
      {"failed", "",
       {kWarn + "проверка обновлений не удалась: Could not fetch a valid release JSON from the remote"},
       {kCheckFailed}, false},
      {"found installs at once",
       "0.3.0",
       {kInfo + "устанавливаю обновление 0.3.0", kInfo + "updater: загрузка завершена, устанавливаю"},
       {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    start();
    if (!c.offered.empty()) offer(c.offered, exe_package());
    run_flow([](platform::AppHandle app) { manual_update_check(app); });
    EXPECT_EQ(updater_records(), c.records);
    EXPECT_EQ(notifications(), c.shown);
    if (c.installs) {
      expect_installed(c.offered);
    } else {
      EXPECT_TRUE(hand_over_.launched().empty());
    }
  }
}

TEST_F(UpdateFlows, UnreadableManifestBodyEndsEitherCheckWithItsFailureRoad) {
  limits_.manifest_bytes = 64 * 1024;
  limits_.check_time = std::chrono::milliseconds(1500);
  Response endless{200, R"({"version":"0.2.0","padding":[)"};
  endless.length = Response::Length::none;
  endless.stream = halvoran::test::BodyStream{std::string(64 * 1024, ' '), std::nullopt, {}};
  Response drip = endless;
  drip.stream = halvoran::test::BodyStream{"0,", std::nullopt, std::chrono::milliseconds(100)};
  Response big = endless;
  big.length = Response::Length::body_size;
  big.stream->count = 1600;  // 100 MB
  const std::string decoding = "error decoding response body: ";
  struct Case {
    const char* name;
    Response manifest;
    std::string text;  // the start of the check's error text
  } cases[] = {
      {"a number out of range", Response{200, R"({"version":"0.2.0","size":1e999})"},
       decoding + "[json.exception.out_of_range.406] number overflow parsing '1e999'"},
      {"a negative number out of range", Response{200, R"({"version":"0.2.0","size":-1e400})"},
       decoding + "[json.exception.out_of_range.406] number overflow parsing '-1e400'"},
      {"deep nesting", Response{200, std::string(60'000, '[')},
       decoding + "nesting deeper than 128 levels"},
      {"endless", endless, "the update response is longer than 65536 bytes"},
      {"100 MB", big, "the update response is longer than 65536 bytes"},
      {"slow drip", drip, "Operation timed out after "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    start();
    serve({{"/desktop/latest.json", c.manifest}});
    run_flow([](platform::AppHandle app) { manual_update_check(app); });
    run_flow([](platform::AppHandle app) { startup_update_check(app, true); });
    const auto records = updater_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].starts_with(kWarn + "проверка обновлений не удалась: " + c.text)) << records[0];
    EXPECT_TRUE(records[1].starts_with(kInfo + "проверка обновлений недоступна: " + c.text)) << records[1];
    EXPECT_EQ(notifications(), std::vector<Notification>{kCheckFailed});
    EXPECT_EQ(requested(), (std::vector<std::string>(2, "/desktop/latest.json")));
  }
}

TEST_F(UpdateFlows, FailedInstallationIsLoggedAndNotified) {
  const std::string installer = "{installer}";  // stands for the written installer's path
  const uint64_t GiB = uint64_t{1} << 30;
  const std::string over_the_limit = "the update archive unpacks to more than 67108864 bytes";
  limits_.package_bytes = 4 << 20;
  limits_.extracted_bytes = 64 << 20;  // what the bomb that claims little writes before it is stopped
  Response endless{200, "MZ"};
  endless.length = Response::Length::none;
  endless.stream = halvoran::test::BodyStream{std::string(64 * 1024, 'x'), std::nullopt, {}};
  Response over_the_maximum = endless;
  over_the_maximum.length = Response::Length::custom;
  over_the_maximum.custom_length = "8388608";
  Response longer{200, exe_package(20'000)};
  longer.length = Response::Length::custom;
  longer.custom_length = "10001";
  struct Case {
    const char* name;
    std::string package;
    bool other_key;
    std::optional<Response> package_response;
    bool real_launch;  // the installer is really started (and cannot run here)
    std::vector<std::string> records;
  } cases[] = {
      {"404 download", exe_package(), false, Response{404, "gone"}, false,
       {kInfo + "устанавливаю обновление 0.2.0",
        kWarn + "обновление не установилось: Download request failed with status: `404 Not Found`"}},
      {"signature of another key", exe_package(), true, std::nullopt, false,
       {kInfo + "устанавливаю обновление 0.2.0", kInfo + "updater: загрузка завершена, устанавливаю",
        kWarn + "обновление не установилось: The signature was created with a different key than the one provided"}},
      {"unknown package kind", "not an installer", false, std::nullopt, false,
       {kInfo + "устанавливаю обновление 0.2.0", kInfo + "updater: загрузка завершена, устанавливаю",
        kWarn + "обновление не установилось: invalid updater binary format"}},
      {"endless package", exe_package(), false, endless, false,
       {kInfo + "устанавливаю обновление 0.2.0",
        kWarn + "обновление не установилось: the update package is larger than 4194304 bytes"}},
      {"announced over the maximum", exe_package(), false, over_the_maximum, false,
       {kInfo + "устанавливаю обновление 0.2.0",
        kWarn + "обновление не установилось: the update package is larger than 4194304 bytes"}},
      {"more than announced", exe_package(), false, longer, false,
       {kInfo + "устанавливаю обновление 0.2.0",
        kWarn + "обновление не установилось: the response body is longer than its Content-Length of 10001 bytes"}},
      {"archive without installer", make_zip({{"readme.txt", "r"}}), false, std::nullopt, false,
       {kInfo + "устанавливаю обновление 0.2.0", kInfo + "updater: загрузка завершена, устанавливаю",
        kWarn + "обновление не установилось: binary for the current target not found in the archive"}},
      {"archive claiming 3 GiB", make_zip_claiming("setup.exe", "MZ", 3 * GiB), false, std::nullopt, false,
       {kInfo + "устанавливаю обновление 0.2.0", kInfo + "updater: загрузка завершена, устанавливаю",
        kWarn + "обновление не установилось: " + over_the_limit}},
      {"archive claiming 30 GiB", make_zip_claiming("setup.exe", "MZ", 30 * GiB), false, std::nullopt, false,
       {kInfo + "устанавливаю обновление 0.2.0", kInfo + "updater: загрузка завершена, устанавливаю",
        kWarn + "обновление не установилось: " + over_the_limit}},
      {"deflate bomb", make_deflate_bomb("setup.exe", 2 * GiB), false, std::nullopt, false,
       {kInfo + "устанавливаю обновление 0.2.0", kInfo + "updater: загрузка завершена, устанавливаю",
        kWarn + "обновление не установилось: " + over_the_limit}},
      {"deflate bomb claiming little", make_deflate_bomb("setup.exe", 2 * GiB, 1000), false, std::nullopt, false,
       {kInfo + "устанавливаю обновление 0.2.0", kInfo + "updater: загрузка завершена, устанавливаю",
        kWarn + "обновление не установилось: " + over_the_limit}},
      {"installer that does not start", exe_package(), false, std::nullopt, true,
       {kInfo + "устанавливаю обновление 0.2.0", kInfo + "updater: загрузка завершена, устанавливаю",
        kWarn + "обновление не установилось: installer did not start: Exec format error at path " + installer}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    if (c.real_launch) hand_over_.launch_for_real();
    start();
    offer("0.2.0", c.package, c.other_key ? other_key_ : nullptr, c.package_response);
    run_flow([](platform::AppHandle app) { manual_update_check(app); });
    EXPECT_TRUE(installer_folders().empty());  // kept only for an installer that started
    std::vector<std::string> expected = c.records;
    std::vector<std::string> records = updater_records();
    if (c.real_launch) {
      const std::string path = (temp_ / "tmp" / "Halvoran-0.2.0-updater-XXXXXX" / "Halvoran-0.2.0-installer.exe").string();
      expected.back().replace(expected.back().find(installer), installer.size(), path);
      for (auto& r : records) r = std::regex_replace(r, std::regex("-updater-[A-Za-z0-9]{6}/"), "-updater-XXXXXX/");
      // The program goes on: no clean-up before an exit, and no exit.
      EXPECT_EQ(hand_over_.steps(), std::vector<std::string>{"launch"});
    } else {
      EXPECT_TRUE(hand_over_.launched().empty());
    }
    EXPECT_EQ(records, expected);
    EXPECT_EQ(notifications(), std::vector<Notification>{kInstallFailed});
  }
  // The start-up check with download on reports both the same way (installers still start for real).
  serve({{"/desktop/latest.json", Response{200, manifest("0.2.0", base_url() + "/missing", "S")}}});
  run_flow([](platform::AppHandle app) { startup_update_check(app, true); });
  offer("0.2.0", exe_package());
  run_flow([](platform::AppHandle app) { startup_update_check(app, true); });
  EXPECT_EQ(notifications(), (std::vector<Notification>{kInstallFailed, kInstallFailed, kInstallFailed}));
  EXPECT_EQ(hand_over_.steps(), (std::vector<std::string>{"launch", "launch"}));
  const auto records = updater_records();
  ASSERT_FALSE(records.empty());
  EXPECT_TRUE(records.back().starts_with(kWarn + "обновление не установилось: installer did not start: Exec format error"))
      << records.back();
}

// An exception that escapes a task, the platform's fatal error or any other, is logged with the
// task's name (and the next task still runs).
TEST_F(UpdateFlows, ATaskThatThrowsIsLogged) {
  start();
  run_flow([](platform::AppHandle) { throw std::bad_alloc(); });
  run_flow([](platform::AppHandle) { platform::fatal("updater state lost"); });
  const auto failures = [&] {
    std::vector<std::string> out;
    for (const auto& r : log_records()) {
      if (r.starts_with("[platform::tasks]")) out.push_back(r);
    }
    return out;
  };
  // The flow counts as ended while its exception is still on its way to the task's end.
  ASSERT_TRUE(backend_->run_until([&] { return failures().size() == 2; })) << ::testing::PrintToString(failures());
  // The two flows run on different workers, so their lines may come in either order.
  EXPECT_THAT(failures(), ::testing::UnorderedElementsAreArray(std::vector<std::string>{"[platform::tasks][ERROR] task 'update flow' failed: std::bad_alloc",
                                                "[platform::tasks][ERROR] task 'update flow' failed: updater state lost"}));
}

TEST_F(UpdateFlows, OneInstallationAtATime) {
  start();
  offer("0.2.0", exe_package());
  hand_over_.hold_launches();
  const auto first = spawn_flow([](platform::AppHandle app) { manual_update_check(app); });
  ASSERT_TRUE(backend_->run_until([&] { return hand_over_.launched().size() == 1; }));

  // A second check finds the same update while the first installation is being handed over.
  run_flow([](platform::AppHandle app) { manual_update_check(app); });
  hand_over_.release_launches();
  ASSERT_TRUE(backend_->run_until([&] { return first->load(); }));

  EXPECT_EQ(updater_records(), (std::vector<std::string>{kInfo + "устанавливаю обновление 0.2.0",
                                                         kInfo + "updater: загрузка завершена, устанавливаю",
                                                         kInfo + "обновление 0.2.0 не устанавливаю: уже идёт установка"}));
  EXPECT_EQ(hand_over_.launched().size(), 1u);
  EXPECT_EQ(installer_folders().size(), 1u);
  EXPECT_TRUE(notifications().empty());
  EXPECT_EQ(requested(), (std::vector<std::string>{"/desktop/latest.json", "/pkg", "/desktop/latest.json"}));

  // Once it has ended (here the exit was only recorded), the next found update installs again.
  run_flow([](platform::AppHandle app) { manual_update_check(app); });
  EXPECT_EQ(hand_over_.launched().size(), 2u);
}

TEST_F(UpdateFlows, EndpointOverrideFromTheEnvironment) {
  const std::string insecure = "The configured updater endpoint must use a secure protocol like `https`.";
  struct Case {
    const char* name;
    std::optional<std::string> value;  // with "@" standing for the server's host and port
    std::vector<std::string> records;
    std::vector<std::string> requests;
    std::vector<Notification> shown;
  } cases[] = {
      {"absent", std::nullopt, {}, {"/desktop/latest.json"}, {kUpToDate}},
      {"not UTF-8 counts as absent", std::string("https://\xff/x"), {}, {"/desktop/latest.json"}, {kUpToDate}},
      {"empty", "", {kWarn + "HALVORAN_UPDATER_URL некорректен: relative URL without a base"}, {}, {}},
      {"a path", "/desktop/latest.json", {kWarn + "HALVORAN_UPDATER_URL некорректен: relative URL without a base"}, {}, {}},
      {"bad port", "https://localhost:99999/m.json", {kWarn + "HALVORAN_UPDATER_URL некорректен: invalid port number"}, {}, {}},
      {"http scheme", "http://@/override.json", {kWarn + "updater endpoints: " + insecure}, {}, {}},
      {"other scheme", "ftp://@/override.json", {kWarn + "updater endpoints: " + insecure}, {}, {}},
      {"https in capitals replaces the configured endpoint", "HTTPS://@/override.json?v={{current_version}}",
       {}, {"/override.json?v=0.1.0"}, {kUpToDate}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    start();
    serve({{"/desktop/latest.json", Response{204, ""}}, {"/override.json?v=0.1.0", Response{204, ""}}});
    if (c.value) {
      const std::string host = base_url().substr(std::string("https://").size());
      ::setenv("HALVORAN_UPDATER_URL", std::regex_replace(*c.value, std::regex("@"), host).c_str(), 1);
    }
    run_flow([](platform::AppHandle app) { manual_update_check(app); });
    EXPECT_EQ(updater_records(), c.records);
    EXPECT_EQ(requested(), c.requests);
    EXPECT_EQ(notifications(), c.shown);
  }
}

TEST_F(UpdateFlows, DownloadProgressIsDebugOnlyAndNeedsTheTotal) {
  const std::string package = exe_package(300'000);
  struct Case {
    Level level;
    Response::Length length;
    bool progress;
  } cases[] = {
      {Level::Debug, Response::Length::body_size, true},
      {Level::Debug, Response::Length::none, false},
      {Level::Info, Response::Length::body_size, false},
  };
  for (const auto& c : cases) {
    next_case();
    start(c.level);
    Response answer{200, package};
    answer.length = c.length;
    offer("0.2.0", package, nullptr, answer);
    run_flow([](platform::AppHandle app) { manual_update_check(app); });

    size_t received = 0, lines = 0;
    const std::regex chunk_line(std::regex_replace(std::string(kUpdaterTarget), std::regex("[\\[\\]:]"), "\\$&") +
                                "\\[DEBUG\\] updater: (\\d+)/(\\d+) байт");
    for (const auto& r : log_records()) {
      std::smatch m;
      if (!std::regex_match(r, m, chunk_line)) continue;
      ++lines;
      received += std::stoul(m[1]);
      EXPECT_EQ(m[2], std::to_string(package.size()));
    }
    if (c.progress) {
      EXPECT_GT(lines, 0u);
      EXPECT_EQ(received, package.size());  // each line names its own chunk, not a running sum
    } else {
      EXPECT_EQ(lines, 0u);
    }
    EXPECT_EQ(hand_over_.launched().size(), 1u);
  }
}

TEST(UpdateNotifications, TextsAsAgreed) {
  const auto available = update_available_notification("2.0.0");
  EXPECT_EQ(available.title, "Доступно обновление Halvoran 2.0.0");
  EXPECT_EQ(available.body.size(), 113u);
  EXPECT_EQ(install_failed_notification().title.size(), 50u);
  EXPECT_EQ(install_failed_notification().body.size(), 128u);
  EXPECT_EQ(up_to_date_notification().body, "Установлена последняя версия 0.1.0.");
}

TEST(UpdaterFacilitySettings, ReadOrRefused) {
  using platform::updater::read_updater_settings;
  struct Case {
    nlohmann::json settings;
    std::string error;  // "" when read
  } cases[] = {
      {{{"endpoints", {"https://download.example/desktop/latest.json"}}, {"pubkey", "KEY"}}, ""},
      {{{"endpoints", nlohmann::json::array()}, {"pubkey", "KEY"}}, ""},  // refused when a check builds
      {nlohmann::json::array(), "updater settings: not an object"},
      {{{"pubkey", "KEY"}}, "updater settings: `endpoints` is not an array"},
      {{{"endpoints", {1}}, {"pubkey", "KEY"}}, "updater settings: an endpoint is not a text"},
      {{{"endpoints", {"not a url"}}, {"pubkey", "KEY"}},
       "updater settings: endpoint \"not a url\": relative URL without a base"},
      {{{"endpoints", {"https://d.example/m"}}}, "updater settings: `pubkey` is not a text"},
  };
  for (const auto& c : cases) {
    const auto read = read_updater_settings(&c.settings);
    EXPECT_EQ(read ? "" : read.error(), c.error) << c.settings.dump();
  }
  EXPECT_EQ(read_updater_settings(nullptr).error(), "updater settings: missing");
  const nlohmann::json good = {{"endpoints", {"HTTPS://Download.Example/desktop/latest.json"}}, {"pubkey", "KEY"}};
  const auto read = read_updater_settings(&good);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->endpoints.at(0).href(), "https://download.example/desktop/latest.json");
  EXPECT_EQ(read->pubkey, "KEY");
}

}  // namespace
}  // namespace halvoran::flows
