/*
 * Checks the logger settings that the program itself supplies, first field by field and then in
 * use. The second test sets the logger up with them on a temporary folder and a fixed clock, logs
 * through the macros under the program's own targets, and compares both the log file and the
 * captured standard output with one expected text.
 */
#include "src/lib/log_setup.h"

#include <gtest/gtest.h>

#include "log_test_support.h"
#include "platform/log/log.h"
#include "platform/log/logger.h"
#include "src/lib/log_targets.h"

using namespace std::chrono;
using namespace platform::log;

namespace {

TEST(LogSetup, TheProgramsFourSettings) {
  const LogOptions options = halvoran::log_options();
  ASSERT_EQ(options.targets.size(), 2u);
  EXPECT_EQ(options.targets[0].kind, TargetKind::Stdout);
  EXPECT_EQ(options.targets[1].kind, TargetKind::LogDir);
  EXPECT_EQ(options.targets[1].file_name, "halvoran-desktop");
  EXPECT_EQ(options.level, Level::Info);
  EXPECT_EQ(options.max_file_size, 5'000'000u);
  EXPECT_EQ(options.rotation, Rotation::KeepOne);
}

// Each module's records, set up with the program's settings, land in halvoran-desktop.log and
// on standard output alike; debug records nowhere.
TEST(LogSetup, ModulesLogThroughTheProgramsSettings) {
  log_test::TempDir dir;
  const auto logs = dir.path() / "com.halvoran.desktop" / "logs";
  // Set before the first record, because the logger takes its time stamps from this clock; the 600
  // ms are dropped, so the lines show second 05 and not 06.
  log_test::now = sys_days{2026y / 1 / 2} + 3h + 4min + 5s + 600ms;
  ASSERT_TRUE(init(
      halvoran::log_options(), [&] { return std::expected<std::filesystem::path, std::string>(logs); },
      log_test::test_clock));

  log_test::Redirect out(STDOUT_FILENO, dir.path() / "stdout");
  HLOG_WARN(halvoran::log_targets::settings, "Не удалось сохранить настройки: {}", "диск полон");
  HLOG_DEBUG(halvoran::log_targets::updater, "загружено {} байт", 4096);
  HLOG_INFO(halvoran::log_targets::updater, "проверка обновлений");
  HLOG_WARN(halvoran::log_targets::commands, "bad route");
  HLOG_INFO(halvoran::log_targets::tray, "выход");
  HLOG_WARN(halvoran::log_targets::lib, "blocked navigation");
  // Standard output goes back before the checks, so that what gtest prints about a failure reaches
  // the console and not the captured file.
  const std::string written = out.restore();
  shutdown();

  // Five lines for six records: the debug one lies below the Info threshold.
  const std::string expected =
      "[2026-01-02][03:04:05][halvoran_desktop_lib::settings][WARN] Не удалось сохранить настройки: диск полон\n"
      "[2026-01-02][03:04:05][halvoran_desktop_lib::updater][INFO] проверка обновлений\n"
      "[2026-01-02][03:04:05][halvoran_desktop_lib::commands][WARN] bad route\n"
      "[2026-01-02][03:04:05][halvoran_desktop_lib::tray][INFO] выход\n"
      "[2026-01-02][03:04:05][halvoran_desktop_lib][WARN] blocked navigation\n";
  EXPECT_EQ(log_test::read_file(logs / "halvoran-desktop.log"), expected);
  EXPECT_EQ(written, expected);
}

}  // namespace
