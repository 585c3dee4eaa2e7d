// settings.json through the application's paths: location, silent defaults, the written file,
// the read-only warning and the whole-file replacement; what is found at the path instead of a
// plain file (a FIFO, a device, a folder, an oversized file, links) when loading and saving;
// a file that could not be read kept beside itself; temporary files left by interrupted saves;
// a real process saving while it is killed at any moment.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <linux/capability.h>
#include <random>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/settings/settings_codec.h"
#include "startup_harness.h"

namespace halvoran {
namespace {

using testing::CapturedLog;
using testing::Harness;
using testing::read_text;
using testing::write_text;

// Written out by hand instead of taken from settings_file_text, so a change in the written form
// cannot change the expectation with it.
constexpr std::string_view kDefaultFile =
    "{\n  \"autostart\": false,\n  \"close_to_tray\": true,\n  \"notifications_enabled\": true,\n"
    "  \"notification_sound\": true,\n  \"auto_check_updates\": true,\n"
    "  \"auto_download_updates\": false,\n  \"first_close_hint_shown\": false\n}";

// The names in `folder` of the store's temporary files (`settings.json.tmp-` and six letters).
std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
  // The error_code overloads make a missing folder give an empty list instead of an exception, and
  // an error while stepping ends the loop.
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The prefix has 18 characters, so a total of 24 leaves exactly six for the suffix. Which
    // characters these are is not checked.
    if (name.starts_with("settings.json.tmp-") && name.size() == 24) names.push_back(name);
  }
  return names;
}

TEST(SettingsStore, PathIsConfigFolderThenSettingsJson) {
  Harness h("store_path");
  auto app = h.build(false);
  EXPECT_EQ(settings_path(app), h.home() / "config" / "com.halvoran.test" / "settings.json");
}

TEST(SettingsStore, MissingFileGivesDefaultsAndFirstSaveCreatesFoldersAndExactText) {
  Harness h("store_missing");
  auto app = h.build(false);
  const auto path = h.settings_file();
  // Confirms that the folder is absent at the start, so its presence after the save is the work of
  // save_settings.
  ASSERT_FALSE(std::filesystem::exists(path.parent_path()));
  EXPECT_EQ(load_settings(app), DesktopSettings{});
  // Loading must not create the file that it failed to find.
  EXPECT_FALSE(std::filesystem::exists(path));

  save_settings(app, DesktopSettings{});
  EXPECT_EQ(read_text(path), std::string(kDefaultFile));
  EXPECT_EQ(kDefaultFile.size(), 211u);
  EXPECT_EQ(temporaries_in(path.parent_path()), std::vector<std::string>{});
}

TEST(SettingsStore, LoadReadsTheFileAndNeverTouchesIt) {
  Harness h("store_load");
  auto app = h.build(false);
  // Holds one known field and one unknown key with a nested value, in a layout that the program
  // does not write itself. Any rewriting during the load would therefore be visible.
  const std::string extra = "{\"close_to_tray\": false, \"extra\": [1, {\"n\": 2}]}";
  write_text(h.settings_file(), extra);
  DesktopSettings expected;
  expected.close_to_tray = false;
  EXPECT_EQ(load_settings(app), expected);
  EXPECT_EQ(read_text(h.settings_file()), extra);

  // The unknown key is gone after the next save.
  save_settings(app, load_settings(app));
  EXPECT_EQ(read_text(h.settings_file()), settings_file_text(expected));

  // A number where a boolean belongs makes the whole read fail. The load answers with defaults but
  // leaves the text alone; dealing with the unreadable file is left to a save.
  const std::string broken = "{\"autostart\": 1}";
  write_text(h.settings_file(), broken);
  EXPECT_EQ(load_settings(app), DesktopSettings{});
  EXPECT_EQ(read_text(h.settings_file()), broken);
}

TEST(SettingsStore, UnknownFolderLoadsDefaultsAndSavesNothingSilently) {
  Harness h("store_unknown");
  CapturedLog log(h.home() / "log");
  auto app = h.build(false);
  // With no folder known, settings_path has no value, so the load falls back to defaults and the
  // save returns without a warning.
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
  // Replacing a file by renaming needs write permission on the folder, not on the file. The save
  // therefore has to respect the file's own mode, or this read-only file would be replaced without
  // any error.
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
  // A mode set on purpose, so that the end of the test can tell whether the replacement took over
  // the old file's permissions.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);

  // Let no file grow past 200 bytes: the 211-byte text cannot be written whole.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write beyond the limit fails with "File too large" instead of ending
  // the process. Only the soft limit is lowered, so it can be raised again without privileges.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  DesktopSettings changed;
  changed.close_to_tray = false;
  save_settings(app, changed);
  // The limit holds for the whole process, so it is lifted before the checks and before the later
  // save that must succeed.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_EQ(read_text(path), std::string(kDefaultFile));
  // The partly written temporary file is removed by the failed save itself, not left for the next
  // load.
  EXPECT_EQ(temporaries_in(path.parent_path()), std::vector<std::string>{});
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("настройки не сохранились: File too large")) << lines[0];

  // A later save works and keeps the file's permissions.
  save_settings(app, changed);
  EXPECT_EQ(read_text(path), settings_file_text(changed));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// While it lives, this thread's file permission checks hold for root too (root passes them
// otherwise, so a read-only folder would not stop it); nothing changes for other users.
class PermissionChecksForRoot {
 public:
  // Returns early for an ordinary user, or when the capabilities cannot be read; active_ then
  // stays false and the destructor does nothing. Pid 0 in the header means the calling thread, and
  // this version of the interface passes two blocks of 32 capabilities, hence the arrays of two.
  // Only the effective set is lowered: the permitted set keeps both capabilities, which is what
  // allows them to be raised again.
  PermissionChecksForRoot() {
    if (::geteuid() != 0) return;
    header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  // Puts back the sets read at construction. It must run on the thread that created the object,
  // because capabilities belong to a thread.
  ~PermissionChecksForRoot() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  // A copy would restore the capabilities when it ended, while the original was still meant to
  // hold them down.
  PermissionChecksForRoot(const PermissionChecksForRoot&) = delete;
  PermissionChecksForRoot& operator=(const PermissionChecksForRoot&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  // True only after the lowering succeeded, so the destructor never writes back sets that were not
  // read or not changed.
  bool active_ = false;
};

// A case's own application, its log captured, its settings folder made.
struct LoggedApp {
  explicit LoggedApp(const std::string& name)
      : harness(name), log(harness.home() / "log"), app(harness.build(false)), path(harness.settings_file()) {
    std::filesystem::create_directories(path.parent_path());
  }
  // Declared first because the log, the application and the path are initialized from it. Members
  // are destroyed in reverse order, so it also outlives them.
  Harness harness;
  CapturedLog log;
  platform::AppHandle app;
  std::filesystem::path path;
};

const std::string kAutostartOn = "{\"autostart\": true}";

// Trailing spaces are JSON whitespace, so the text keeps its meaning while the file gets an exact
// size. A text longer than `size` would be cut.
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
  // Rows that expect `{}` must fall back to defaults without hanging: opening a FIFO for reading
  // normally waits for a writer, and /dev/zero has no end. The size limit is inclusive: 1048576
  // bytes are read and autostart comes out true, while the same valid text with one more space
  // gives the defaults.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h("store_found");
    auto app = h.build(false);
    const auto file = h.settings_file();
    std::filesystem::create_directories(file.parent_path());
    c.prepare(file);
    // symlink_status looks at the entry itself and does not follow links, so a link replaced by a
    // plain file would be noticed after the load.
    const auto kind_before = std::filesystem::symlink_status(file).type();
    EXPECT_EQ(load_settings(app), c.expected);
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), kind_before);
  }
}

// Loading removes what interrupted saves left: regular files of the store's own temporary name,
// in the folder where saves put them (that of the file the path names), and nothing else.
TEST(SettingsStore, LoadRemovesOnlyTheTemporaryFilesOfInterruptedSaves) {
  // The fixed prefix plus six letters or digits, which makes it a name that an interrupted save
  // could have left.
  const std::string kOwn = "settings.json.tmp-Ab3dE9";
  struct Case {
    const char* name;
    // Makes what is at the path and around it, relative to the settings folder.
    std::function<void(const std::filesystem::path& folder)> prepare;
    // Names are relative to the settings folder and may climb out of it with "..", as the last two
    // rows do.
    std::vector<std::string> removed;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"beside the file: only regular files of the own name pattern go",
       [&](const auto& folder) {
         write_text(folder / "settings.json", kAutostartOn);
         // The first two names match the pattern. The others miss it by one detail each: no
         // suffix, five characters, seven characters, an underscore, another base name, or no
         // relation at all.
         for (const char* name : {"settings.json.tmp-Ab3dE9", "settings.json.tmp-000000", "settings.json.tmp",
                                  "settings.json.tmp-Ab3dE", "settings.json.tmp-Ab3dE9x", "settings.json.tmp-Ab_dE9",
                                  "other.json.tmp-Ab3dE9", "notes.txt"}) {
           write_text(folder / name, "{\"autost");
         }
         // Both names fit the pattern with six letters, so what saves them is their kind: one is a
         // folder, the other a link.
         std::filesystem::create_directory(folder / "settings.json.tmp-Folder");
         std::filesystem::create_symlink("notes.txt", folder / "settings.json.tmp-LinkTo");
       },
       {"settings.json.tmp-Ab3dE9", "settings.json.tmp-000000"},
       {"settings.json", "settings.json.tmp", "settings.json.tmp-Ab3dE", "settings.json.tmp-Ab3dE9x",
        "settings.json.tmp-Ab_dE9", "other.json.tmp-Ab3dE9", "notes.txt", "settings.json.tmp-Folder",
        "settings.json.tmp-LinkTo"}},
      {"through a link: in the folder of the file it names, not the link's",
       [&](const auto& folder) {
         // The sweep follows the link to the folder, yet still looks for names that start with
         // settings.json.tmp-, not with the target's name. That is why real.json.tmp stays, as
         // does the matching file beside the link.
         write_text(folder / "elsewhere" / "real.json", kAutostartOn);
         write_text(folder / "elsewhere" / kOwn, "{");
         write_text(folder / "elsewhere" / "real.json.tmp", "{");
         write_text(folder / kOwn, "{");
         std::filesystem::create_symlink("elsewhere/real.json", folder / "settings.json");
       },
       {"elsewhere/" + kOwn},
       {"elsewhere/real.json", "elsewhere/real.json.tmp", kOwn}},
      {"a dangling link: what its name suggests stays",
       [&](const auto& folder) {
         // docs/report itself does not exist, but a save through the link would put its temporary
         // file in docs, so that folder is swept. The user's report.tmp only resembles a temporary
         // name and stays.
         write_text(folder / ".." / "docs" / "report.tmp", "the user's");
         write_text(folder / ".." / "docs" / kOwn, "{");
         std::filesystem::create_symlink("../docs/report", folder / "settings.json");
       },
       {"../docs/" + kOwn},
       {"../docs/report.tmp"}},
      {"a link to a folder: its neighbour and its content stay",
       [&](const auto& folder) {
         // The path leads to a folder, so there is no settings file to save beside it, and nothing
         // is removed, not even a file inside that carries the store's own name pattern.
         write_text(folder / ".." / "docs" / "project.tmp", "the user's");
         write_text(folder / ".." / "docs" / "project" / kOwn, "the user's");
         std::filesystem::create_symlink("../docs/project", folder / "settings.json");
       },
       {},
       {"../docs/project.tmp", "../docs/project/" + kOwn}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h("store_stale");
    auto app = h.build(false);
    const auto folder = h.settings_file().parent_path();
    std::filesystem::create_directories(folder);
    c.prepare(folder);
    load_settings(app);
    // Asks about the entry itself, so a link counts as present whatever it leads to, and a removed
    // link is not confused with a missing target.
    for (const auto& name : c.removed) EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / name))) << name;
    for (const auto& name : c.kept) EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder / name))) << name;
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
  // Each row ends in one of two ways. With an empty warning the target holds the new record and
  // nothing is logged; otherwise the target keeps its old text and one line ends with the given
  // reason. A link at the path must remain a link in both.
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
         // Two hops, each relative to the folder of the link that holds it: the second,
         // "real.json", has to be resolved inside `elsewhere`, not in the settings folder.
         const auto real = file.parent_path() / "elsewhere" / "real.json";
         write_text(real, kDefaultFile);
         std::filesystem::create_symlink("elsewhere/middle.json", file);
         std::filesystem::create_symlink("real.json", real.parent_path() / "middle.json");
         return real;
       },
       ""},
      {"a link to a file not made yet",
       [](const auto& file) {
         // The folder exists but the target does not, so the save must create the file where the
         // link points and keep the link.
         const auto real = file.parent_path() / "elsewhere" / "real.json";
         std::filesystem::create_directories(real.parent_path());
         std::filesystem::create_symlink(real, file);
         return real;
       },
       ""},
      {"a writable file in a read-only folder (written in place)",
       [](const auto& file) {
         // In a 0555 folder no temporary file can be created and no rename is possible, so writing
         // into the existing file is the way left.
         write_text(file, kDefaultFile);
         std::filesystem::permissions(file.parent_path(), std::filesystem::perms(0555));
         return file;
       },
       ""},
      {"a longer file with an unknown key in a read-only folder (written in place, then cut)",
       [](const auto& file) {
         write_text(file, "{\"autostart\": true, \"window\": {\"theme\": \"dark\", \"zoom\": [1, 2, 3]}, "
                          "\"note\": \"a long text that makes the file longer than the record\"}");
         std::filesystem::permissions(file.parent_path(), std::filesystem::perms(0555));
         return file;
       },
       ""},
      {"a file longer than a page in a read-only folder (not written in place)",
       [](const auto& file) {
         // 4097 is one byte more than a 4096-byte page. A file of this size is not overwritten in
         // place, so the save reports the folder's refusal and the old text stays.
         write_text(file, padded_to(kAutostartOn, 4097));
         std::filesystem::permissions(file.parent_path(), std::filesystem::perms(0555));
         return file;
       },
       kDenied},
      {"no file in a read-only folder",
       [](const auto& file) {
         // There is no file to write into and none can be created. The target is missing before
         // and after the save, so the two reads agree.
         std::filesystem::permissions(file.parent_path(), std::filesystem::perms(0555));
         return file;
       },
       kDenied},
      {"a folder and a file at the old temporary name beside the file",
       [](const auto& file) {
         // Neither name may get in the way of the save. The second one has no suffix, 18
         // characters in place of 24, so temporaries_in does not count it.
         write_text(file, kDefaultFile);
         std::filesystem::create_directory(file.string() + ".tmp");
         write_text(file.string() + ".tmp-", "");
         return file;
       },
       ""},
      {"a link to a file whose name leaves no room for a suffix",
       [](const auto& file) {
         // Common Linux file systems allow 255 bytes in a name. 250 plus ".tmp-" and six letters
         // would make 261, so a temporary name cannot be built from the target's own name.
         const auto real = file.parent_path() / "elsewhere" / std::string(250, 'n');
         write_text(real, kDefaultFile);
         std::filesystem::create_symlink(real, file);
         return real;
       },
       ""},
      {"a read-only file",
       [](const auto& file) {
         // The folder stays writable here, so a rename would succeed; the refusal has to come from
         // the file's mode.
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
         // The mode that counts is that of the file at the end of the link, and the refused save
         // must not replace the link with a file of its own.
         const auto real = file.parent_path() / "elsewhere" / "real.json";
         write_text(real, kDefaultFile);
         std::filesystem::permissions(real, std::filesystem::perms(0444));
         std::filesystem::create_symlink(real, file);
         return real;
       },
       kDenied},
      {"a link that leads back to itself",
       [](const auto& file) {
         // The link names itself, so resolving it fails before any file is reached. Both reads of
         // the target give nothing and therefore compare equal.
         std::filesystem::create_symlink(file.filename(), file);
         return file;
       },
       "настройки не сохранились: Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggedApp logged("store_save");
    const auto& [harness, log, app, path] = logged;
    const std::filesystem::path target = c.prepare(path);
    const bool link = std::filesystem::is_symlink(path);
    // Read after the preparation and before the save, as the text that a refused save must leave
    // in place.
    const auto before = read_text(target);
    {
      // The inner block limits the lowered capabilities to the save; the checks and the clean-up
      // after it run with the usual rights.
      PermissionChecksForRoot checked;
      save_settings(app, changed);
    }
    // Makes the folder writable again, as files in a 0555 folder could not be deleted by an
    // ordinary user when the case is cleaned up.
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0755));

    EXPECT_EQ(std::filesystem::is_symlink(path), link);
    // Both folders are searched because the target may lie elsewhere: a temporary file belongs
    // beside the target, and neither place may keep one.
    EXPECT_EQ(temporaries_in(target.parent_path()), std::vector<std::string>{});
    EXPECT_EQ(temporaries_in(path.parent_path()), std::vector<std::string>{});
    const auto lines = log.lines();
    if (c.warning.empty()) {
      EXPECT_EQ(read_text(target), written);
      // The streamed part is evaluated only when the expectation fails, that is when there is at
      // least one line, so front() is not called on an empty list.
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      EXPECT_EQ(read_text(target), before);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].ends_with(c.warning)) << lines[0];
    }
  }
}

// A file whose content gives nothing (the defaults are used) is the user's: the first save renames
// it beside itself, logs that name and writes the record; later saves keep the copy as it is.
TEST(SettingsStore, AFileThatCouldNotBeReadIsKeptBesideItAtTheFirstSave) {
  DesktopSettings changed;
  changed.first_close_hint_shown = true;
  const std::string written = settings_file_text(changed);
  // The zero in notification_sound spoils the whole record. The two valid false values before it
  // are lost as well, so the load gives plain defaults, and the copy is the one place where the
  // user's choices survive.
  const std::string kWrongType =
      "{\n  \"notifications_enabled\": false,\n  \"auto_check_updates\": false,\n  \"notification_sound\": 0\n}";
  struct Case {
    const char* name;
    std::string content;  // what the user's file holds
    // Puts the content where the path leads; gives the file that holds it (the path by default).
    std::function<std::filesystem::path(const std::filesystem::path& file, const std::string& content)> prepare;
    // Also decides how many warnings are expected: one about the renaming when empty, otherwise
    // one for each of the two saves.
    std::string refusal;  // the end of the warning when the save is refused; empty when it goes through
  };
  const auto in_another_folder = [](const auto& file, const std::string& content) {
    const auto real = file.parent_path() / "elsewhere" / "real.json";
    write_text(real, content);
    std::filesystem::create_symlink("elsewhere/real.json", file);
    return real;
  };
  // The older copy has a text of its own, so the later comparison shows that it was replaced by
  // the newly found content.
  const auto with_older_copy = [](const auto& file, const std::string& content) {
    write_text(file, content);
    write_text(file.string() + ".unreadable", "an older unreadable file");
    return file;
  };
  // Mode 0200 lets the owner write but not read. The content itself is valid, so it is the failed
  // reading alone that makes the save keep the file.
  const auto unreadable_by_owner = [](const auto& file, const std::string& content) {
    write_text(file, content);
    std::filesystem::permissions(file, std::filesystem::perms(0200));
    return file;
  };
  const auto in_read_only_folder = [](const auto& file, const std::string& content) {
    write_text(file, content);
    std::filesystem::permissions(file.parent_path(), std::filesystem::perms(0555));
    return file;
  };
  // A rename cannot put a file over a folder. The save must then stop with the user's text in
  // place instead of writing the record without a copy.
  const auto folder_at_copy_name = [](const auto& file, const std::string& content) {
    write_text(file, content);
    std::filesystem::create_directory(file.string() + ".unreadable");
    return file;
  };
  const Case cases[] = {
      {"a field of the wrong type", kWrongType, nullptr, ""},
      {"over 1 MiB", padded_to(kAutostartOn, (1u << 20) + 1), nullptr, ""},
      {"a repeated key", "{\"autostart\": true, \"autostart\": true}", nullptr, ""},
      {"not JSON", "autostart = true\n", nullptr, ""},
      {"invalid UTF-8", "{\"autostart\": true, \"x\": \"\xC0\"}", nullptr, ""},
      {"whitespace only", " \n", nullptr, ""},
      {"through a link: kept beside the file it names", kWrongType, in_another_folder, ""},
      {"an older kept copy: replaced by this one", kWrongType, with_older_copy, ""},
      {"not readable by its owner: kept unread", kAutostartOn, unreadable_by_owner, ""},
      {"in a read-only folder: no copy can be made, the file stays", kWrongType, in_read_only_folder,
       "настройки не сохранились: Permission denied"},
      {"a folder at the copy's name: the file stays", kWrongType, folder_at_copy_name,
       "настройки не сохранились: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggedApp logged("store_unreadable");
    const auto& [harness, log, app, path] = logged;
    // Without a preparation function the comma expression writes the content at the path and
    // yields that path as the file to check.
    const std::filesystem::path file = c.prepare ? c.prepare(path, c.content) : (write_text(path, c.content), path);
    const std::filesystem::path kept = file.string() + ".unreadable";
    // Noted before the saves, so the refused rows can tell a folder that was there already from a
    // copy made by mistake.
    const bool kept_folder = std::filesystem::is_directory(kept);
    {
      PermissionChecksForRoot checked;
      // The load comes first, as in a normal start. It reports defaults and leaves the renaming to
      // the save that follows.
      EXPECT_EQ(load_settings(app), DesktopSettings{});
      save_settings(app, changed);
      save_settings(app, changed);  // a second save finds the record and keeps nothing more
    }
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0755));
    std::filesystem::permissions(file, std::filesystem::perms(0644));

    const auto lines = log.lines();
    if (c.refusal.empty()) {
      EXPECT_EQ(read_text(file), written);
      EXPECT_EQ(read_text(kept), c.content);
      // Two saves, one line: after the first the path holds a readable record, so the second has
      // nothing to rename.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].ends_with("[halvoran_desktop_lib::settings][WARN] нечитаемый файл настроек переименован в " +
                                     kept.string()))
          << lines[0];
    } else {
      // In the read-only folder the file itself could be overwritten in place, but that would
      // destroy the text that could not be copied, so the save is refused.
      EXPECT_EQ(read_text(file), c.content);
      EXPECT_EQ(std::filesystem::exists(kept), kept_folder);  // nothing kept, a folder there stays
      // The unreadable file is still there at the second save, which therefore fails in the same
      // way and logs again.
      ASSERT_EQ(lines.size(), 2u);
      for (const auto& line : lines) EXPECT_TRUE(line.ends_with(c.refusal)) << line;
    }
    EXPECT_EQ(temporaries_in(file.parent_path()), std::vector<std::string>{});
  }
}

TEST(SettingsStore, AnEmptyFileIsReplacedWithoutACopy) {
  Harness h("store_empty");
  CapturedLog log(h.home() / "log");
  auto app = h.build(false);
  // Zero bytes hold nothing to preserve, so no copy and no warning are expected. A file with only
  // whitespace also fails to parse, but it does get a copy.
  write_text(h.settings_file(), "");
  EXPECT_EQ(load_settings(app), DesktopSettings{});
  save_settings(app, DesktopSettings{});
  EXPECT_EQ(read_text(h.settings_file()), std::string(kDefaultFile));
  EXPECT_FALSE(std::filesystem::exists(h.settings_file().string() + ".unreadable"));
  EXPECT_TRUE(log.lines().empty());
}

// The settings probe saving two records by turns, killed with SIGKILL at any moment of a save, again
// and again: the file read after each kill holds one of the two records or the one it started
// with, never an empty or cut text. For root the probe runs without its power to pass permission
// checks, so a read-only folder refuses it too.
TEST(SettingsStore, SavesKilledAtAnyMomentLeaveAWholeRecord) {
  constexpr int kKills = 60;
  // Both records differ from the defaults that the file starts with, so a changed file can be told
  // from one that no save has reached.
  const DesktopSettings all_true{true, true, true, true, true, true, true};
  const DesktopSettings all_false{false, false, false, false, false, false, false};
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> prepare;
    std::vector<std::string> strays;  // what was there before and must stay
  };
  const Case cases[] = {
      {"a folder at the old temporary name",
       [](const auto& folder) { std::filesystem::create_directory(folder / "settings.json.tmp"); },
       {"settings.json.tmp"}},
      {"a read-only folder (written in place)",
       [](const auto& folder) { std::filesystem::permissions(folder, std::filesystem::perms(0555)); },
       {}},
  };
  // The fixed seed repeats the same choice of save counts and delays in each run. The exact moment
  // of a kill still depends on scheduling.
  std::mt19937 random(24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = testing::fresh_folder("store_kill");
    const auto file = folder / "settings.json";
    // Written once per case: each round goes on with the file that the previous kill left, so
    // damage would also carry over to the next probe.
    write_text(file, kDefaultFile);
    c.prepare(folder);
    int changed = 0;
    for (int round = 0; round < kKills; ++round) {
      // Carries the probe's standard output to the test, which counts the bytes as progress marks
      // to know that saves are under way.
      int output[2];
      ASSERT_EQ(::pipe(output), 0);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      // The child makes only system calls before exec. Capabilities dropped from the bounding set
      // are not regained by the new program, even for root. An ordinary user may not drop them and
      // does not need to, so the results are ignored. Exit status 127 marks a probe that could not
      // be started.
      if (pid == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH);
        ::execl(SETTINGS_PROBE, SETTINGS_PROBE, "--save-loop", file.c_str(), nullptr);
        ::_exit(127);
      }
      ::close(output[1]);
      // Let it finish a few saves, then kill it somewhere in a later one.
      char dots[16];
      // Between 1 and 16 marks are awaited, as the buffer has 16 bytes. The pause that follows,
      // below 3000 microseconds, moves the kill to varying points of a later save.
      const int saves = 1 + static_cast<int>(random() % sizeof dots);
      for (int got = 0; got < saves;) {
        const ssize_t n = ::read(output[0], dots, static_cast<size_t>(saves - got));
        // Reached when the probe has ended: the parent closed its own writing end above, so the
        // pipe reports end of file instead of waiting forever.
        if (n <= 0) break;
        got += static_cast<int>(n);
      }
      ::usleep(static_cast<useconds_t>(random() % 3000));
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      ::close(output[0]);
      // The probe is meant to save until it is killed. A normal exit, such as 127 from a failed
      // start, would make the round meaningless, so the test stops.
      ASSERT_TRUE(WIFSIGNALED(status)) << "the probe ended by itself: " << status;

      // A missing file becomes an empty text, which does not parse and is reported below like a
      // cut one.
      const auto text = read_text(file).value_or("");
      const auto record = parse_settings_text(text);
      // Parsing alone is not enough: a mixture of two records could still be valid JSON, so the
      // result must equal one of the three complete records.
      if (!record || (*record != all_true && *record != all_false && *record != DesktopSettings{})) {
        ADD_FAILURE() << "after kill " << round << ": " << text.size() << " bytes: " << text;
      }
      // Counts the rounds that end with a record from the probe; without it the test would pass
      // even if no save ever got through.
      if (record && *record != DesktopSettings{}) ++changed;
    }
    EXPECT_GT(changed, 0) << "no save reached the file";
    // The folder must be writable again before the load, or the load could not delete what the
    // killed saves left there.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    // Called for its sweep; the settings it returns are not used. The folder named
    // settings.json.tmp lacks the suffix and must outlast it.
    load_settings_file(file);
    EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{});
    for (const auto& stray : c.strays) EXPECT_TRUE(std::filesystem::exists(folder / stray)) << stray;
    std::filesystem::remove_all(folder);
  }
}

}  // namespace
}  // namespace halvoran
