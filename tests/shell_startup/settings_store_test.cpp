// settings.json through the application's paths: location, silent defaults, the written file,
// the read-only warning and the whole-file replacement; what is found at the path instead of a
// plain file (a FIFO, a device, a folder, an oversized file, links) when loading and saving.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// While it lives, this thread's file permission checks hold for root too (root passes them
// otherwise, so a read-only folder would not stop it); nothing changes for other users.
class PermissionChecksForRoot {
 public:
  PermissionChecksForRoot() {
    if (::geteuid() != 0) return;
    header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~PermissionChecksForRoot() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  PermissionChecksForRoot(const PermissionChecksForRoot&) = delete;
  PermissionChecksForRoot& operator=(const PermissionChecksForRoot&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

const std::string kAutostartOn = "{\"autostart\": true}";

std::string padded_to(std::string text, size_t size) {
  text.resize(size, ' ');
  return text;
}

TEST(SettingsStore, WhatIsFoundAtThePathLoadsAsAFileOfTheProgramShould) {
  DesktopSettings on;
  on.autostart = true;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& file)> prepare;
    DesktopSettings expected;
  };
  const Case cases[] = {
      {"a FIFO (opened without waiting for a writer)",
       [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, {}},
      {"a link to /dev/zero (never read)",
       [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); }, {}},
      {"a folder", [](const auto& file) { std::filesystem::create_directory(file); }, {}},
      {"a file of 1 MiB and one byte", [](const auto& file) { write_text(file, padded_to(kAutostartOn, (1u << 20) + 1)); }, {}},
      {"a file of exactly 1 MiB", [](const auto& file) { write_text(file, padded_to(kAutostartOn, 1u << 20)); }, on},
      {"a link to a file in another folder",
       [](const auto& file) {
         write_text(file.parent_path() / "elsewhere" / "real.json", kAutostartOn);
         std::filesystem::create_symlink("elsewhere/real.json", file);
       },
       on},
      {"a file beside a temporary file an interrupted save left",
       [](const auto& file) {
         write_text(file, kAutostartOn);
         write_text(file.string() + ".tmp", "{\"autost");
       },
       on},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h("store_found");
    auto app = h.build(false);
    const auto file = h.settings_file();
    std::filesystem::create_directories(file.parent_path());
    c.prepare(file);
    const auto kind_before = std::filesystem::symlink_status(file).type();
    EXPECT_EQ(load_settings(app), c.expected);
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), kind_before);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
  }
}

TEST(SettingsStore, SavesReachTheFileThePathNames) {
  DesktopSettings changed;
  changed.close_to_tray = false;
  const std::string written = settings_file_text(changed);
  const std::string kDenied = "настройки не сохранились: Permission denied";
  struct Case {
    const char* name;
    // Makes what is at the path; gives the file that must hold the record afterwards (or keep
    // its old text when a warning is expected).
    std::function<std::filesystem::path(const std::filesystem::path& file)> prepare;
    std::string warning;  // the end of the one warning line, or empty when none
  };
  const Case cases[] = {
      {"a plain file", [](const auto& file) { write_text(file, kDefaultFile); return file; }, ""},
      {"a link to a file in another folder",
       [](const auto& file) {
         const auto real = file.parent_path() / "elsewhere" / "real.json";
         write_text(real, kDefaultFile);
         std::filesystem::create_symlink(real, file);
         return real;
       },
       ""},
      {"a chain of relative links",
       [](const auto& file) {
         const auto real = file.parent_path() / "elsewhere" / "real.json";
         write_text(real, kDefaultFile);
         std::filesystem::create_symlink("elsewhere/middle.json", file);
         std::filesystem::create_symlink("real.json", real.parent_path() / "middle.json");
         return real;
       },
       ""},
      {"a link to a file not made yet",
       [](const auto& file) {
         const auto real = file.parent_path() / "elsewhere" / "real.json";
         std::filesystem::create_directories(real.parent_path());
         std::filesystem::create_symlink(real, file);
         return real;
       },
       ""},
      {"a writable file in a read-only folder (written in place)",
       [](const auto& file) {
         write_text(file, kDefaultFile);
         std::filesystem::permissions(file.parent_path(), std::filesystem::perms(0555));
         return file;
       },
       ""},
      {"a read-only file",
       [](const auto& file) {
         write_text(file, kDefaultFile);
         std::filesystem::permissions(file, std::filesystem::perms(0444));
         return file;
       },
       kDenied},
      {"a read-only file in a read-only folder",
       [](const auto& file) {
         write_text(file, kDefaultFile);
         std::filesystem::permissions(file, std::filesystem::perms(0444));
         std::filesystem::permissions(file.parent_path(), std::filesystem::perms(0555));
         return file;
       },
       kDenied},
      {"a link to a read-only file",
       [](const auto& file) {
         const auto real = file.parent_path() / "elsewhere" / "real.json";
         write_text(real, kDefaultFile);
         std::filesystem::permissions(real, std::filesystem::perms(0444));
         std::filesystem::create_symlink(real, file);
         return real;
       },
       kDenied},
      {"a link that leads back to itself",
       [](const auto& file) {
         std::filesystem::create_symlink(file.filename(), file);
         return file;
       },
       "настройки не сохранились: Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h("store_save");
    CapturedLog log(h.home() / "log");
    auto app = h.build(false);
    const auto path = h.settings_file();
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path target = c.prepare(path);
    const bool link = std::filesystem::is_symlink(path);
    const auto before = read_text(target);
    {
      PermissionChecksForRoot checked;
      save_settings(app, changed);
    }
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0755));

    EXPECT_EQ(std::filesystem::is_symlink(path), link);
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    const auto lines = log.lines();
    if (c.warning.empty()) {
      EXPECT_EQ(read_text(target), written);
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      EXPECT_EQ(read_text(target), before);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].ends_with(c.warning)) << lines[0];
    }
  }
}

}  // namespace
}  // namespace halvoran
