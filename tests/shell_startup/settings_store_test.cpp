// settings.json through the application's paths: location, silent defaults, the written file,
// the read-only warning and the whole-file replacement.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "src/settings/settings_codec.h"
#include "startup_harness.h"

namespace halvoran {
namespace {

using testing::CapturedLog;
using testing::Harness;
using testing::read_text;
using testing::write_text;

constexpr std::string_view kDefaultFile =
    "{\n  \"autostart\": false,\n  \"close_to_tray\": true,\n  \"notifications_enabled\": true,\n"
    "  \"notification_sound\": true,\n  \"auto_check_updates\": true,\n"
    "  \"auto_download_updates\": false,\n  \"first_close_hint_shown\": false\n}";

TEST(SettingsStore, PathIsConfigFolderThenSettingsJson) {
  Harness h("store_path");
  auto app = h.build(false);
  EXPECT_EQ(settings_path(app), h.home() / "config" / "com.halvoran.test" / "settings.json");
}

TEST(SettingsStore, MissingFileGivesDefaultsAndFirstSaveCreatesFoldersAndExactText) {
  Harness h("store_missing");
  auto app = h.build(false);
  const auto path = h.settings_file();
  ASSERT_FALSE(std::filesystem::exists(path.parent_path()));
  EXPECT_EQ(load_settings(app), DesktopSettings{});
  EXPECT_FALSE(std::filesystem::exists(path));

  save_settings(app, DesktopSettings{});
  EXPECT_EQ(read_text(path), std::string(kDefaultFile));
  EXPECT_EQ(kDefaultFile.size(), 211u);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST(SettingsStore, LoadReadsTheFileAndNeverTouchesIt) {
  Harness h("store_load");
  auto app = h.build(false);
  const std::string extra = "{\"close_to_tray\": false, \"extra\": [1, {\"n\": 2}]}";
  write_text(h.settings_file(), extra);
  DesktopSettings expected;
  expected.close_to_tray = false;
  EXPECT_EQ(load_settings(app), expected);
  EXPECT_EQ(read_text(h.settings_file()), extra);

  // The unknown key is gone after the next save.
  save_settings(app, load_settings(app));
  EXPECT_EQ(read_text(h.settings_file()), settings_file_text(expected));

  const std::string broken = "{\"autostart\": 1}";
  write_text(h.settings_file(), broken);
  EXPECT_EQ(load_settings(app), DesktopSettings{});
  EXPECT_EQ(read_text(h.settings_file()), broken);
}

TEST(SettingsStore, UnknownFolderLoadsDefaultsAndSavesNothingSilently) {
  Harness h("store_unknown");
  CapturedLog log(h.home() / "log");
  auto app = h.build(false);
  h.backend().set_paths_unknown(true);
  EXPECT_EQ(settings_path(app), std::nullopt);
  EXPECT_EQ(load_settings(app), DesktopSettings{});
  save_settings(app, DesktopSettings{});
  EXPECT_FALSE(std::filesystem::exists(h.home() / "config"));
  EXPECT_TRUE(log.lines().empty());
}

TEST(SettingsStore, ReadOnlyFileIsKeptAndTheFailureLogged) {
  Harness h("store_readonly");
  CapturedLog log(h.home() / "log");
  auto app = h.build(false);
  const auto path = h.settings_file();
  write_text(path, kDefaultFile);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

  DesktopSettings changed;
  changed.autostart = true;
  save_settings(app, changed);

  EXPECT_EQ(read_text(path), std::string(kDefaultFile));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(
      "[halvoran_desktop_lib::settings][WARN] настройки не сохранились: Permission denied"))
      << lines[0];
}

TEST(SettingsStore, FailedWriteLeavesThePreviousFileWhole) {
  Harness h("store_crash");
  CapturedLog log(h.home() / "log");
  auto app = h.build(false);
  const auto path = h.settings_file();
  save_settings(app, DesktopSettings{});
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);

  // Let no file grow past 200 bytes: the 211-byte text cannot be written whole.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  DesktopSettings changed;
  changed.close_to_tray = false;
  save_settings(app, changed);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_EQ(read_text(path), std::string(kDefaultFile));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("настройки не сохранились: File too large")) << lines[0];

  // A later save works and keeps the file's permissions.
  save_settings(app, changed);
  EXPECT_EQ(read_text(path), settings_file_text(changed));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace halvoran
