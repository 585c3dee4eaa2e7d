// What happens to a verified package on disk: its kind by magic bytes, the temporary folder
// and installer file names, ZIP extraction (and refused entry names), the installer found in
// an archive, and the command that starts it.
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/updater/installer_files.h"
#include "platform/updater/package_buffer.h"
#include "platform/updater/package_kind.h"
#include "platform/updater/updater.h"
#include "platform/updater/zip_extract.h"
#include "support/test_tools.h"
#include "support/zip_maker.h"

namespace {

using namespace platform::updater;
using namespace halvoran::test;

std::vector<unsigned char> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The length is given because the literal holds a zero byte, at which the string would otherwise
// end after three characters.
const std::string kMz = std::string("MZ\x90\x00\x03", 5) + "installer body";
const std::string kMsi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi body";

// The marker PK00 counts only with a local file header right behind it, so PK00 before PK\x05\x06
// is no ZIP. Two bytes are enough for an executable, while seven of the eight MSI bytes are not.
TEST(PackageKind, ByFirstBytes) {
  const std::pair<std::string, std::optional<PackageKind>> cases[] = {
      {std::string("PK\x03\x04rest", 8), PackageKind::zip},
      {std::string("PK\x05\x06", 4), PackageKind::zip},
      {std::string("PK\x07\x08", 4), PackageKind::zip},
      {std::string("PK00PK\x03\x04", 8), PackageKind::zip},
      {std::string("PK00PK\x05\x06", 8), std::nullopt},
      {std::string("PK\x01\x02", 4), std::nullopt},
      {"PK", std::nullopt},
      {"MZ", PackageKind::exe},
      {kMz, PackageKind::exe},
      {kMsi, PackageKind::msi},
      {kMsi.substr(0, 7), std::nullopt},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"#!/bin/sh\n", std::nullopt},
      {"\x7f" "ELF", std::nullopt},
  };
  for (const auto& [bytes, kind] : cases) EXPECT_EQ(package_kind(bytes_of(bytes)), kind) << bytes;
}

TEST(EntryNames, OnlyNamesThatStayInside) {
  // Two dots matter only as a whole part of the path: "a..b.exe" and "..a" are plain names.
  for (const char* name : {"a.exe", "dir/a.exe", "dir/", "a..b.exe", "..a", "dir/..x/y", "./a.exe"}) {
    EXPECT_TRUE(is_enclosed_entry_name(name)) << name;
  }
  // In "dir/../../a.exe" the depth goes 1, 0, -1, which is outside. Backslashes and drive letters
  // are refused too, although on this platform a backslash is an ordinary character in a file
  // name. "dir/.." only gets back to the start and is refused all the same.
  for (const char* name : {"../a.exe", "dir/../../a.exe", "/abs.exe", "\\abs.exe", "..\\a.exe", "dir\\..\\..\\a",
                           "C:\\a.exe", "c:a.exe", "..", "dir/..", ""}) {
    EXPECT_FALSE(is_enclosed_entry_name(name)) << name;
  }
}

// Each test gets an empty root_ of its own, since the tests count what a preparation leaves in it.
class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fresh_folder("package");
    update_.version = "1.2.0";
    update_.settings.app_name = "Halvoran";
    // The first argument is the program itself; the expected parameters in the tests below hold
    // only what follows it.
    update_.settings.program_args = {"/opt/halvoran/halvoran", "halvoran://stations/st-1"};
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The order is the directory's own and not sorted, so an index into the result means something
  // only when one folder is expected.
  std::vector<std::filesystem::path> folders() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(root_)) out.push_back(e.path());
    return out;
  }
  // The error of a preparation, which must leave nothing behind.
  std::string prepare_error(const std::string& package) {
    auto r = prepare_installer(update_, bytes_of(package), root_);
    // The result r is still alive here, so a failed call must have removed its folder by the time
    // it returns.
    EXPECT_TRUE(folders().empty());
    return r ? "no error" : r.error().message;
  }

  std::filesystem::path root_;
  Update update_;
};

TEST_F(Package, ExecutableInstallerIsWrittenWholeAndStarted) {
  // The returned value also owns the temporary folder and removes it when destroyed, so the checks
  // of the file have to run while cmd is in scope.
  auto cmd = prepare_installer(update_, bytes_of(kMz), root_);
  ASSERT_TRUE(cmd.has_value()) << cmd.error().message;
  const auto dirs = folders();
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_TRUE(std::regex_match(dirs[0].filename().string(), std::regex("Halvoran-1\\.2\\.0-updater-[A-Za-z0-9]{6}")))
      << dirs[0];
  struct stat st;
  ASSERT_EQ(::stat(dirs[0].c_str(), &st), 0);
  // The mask drops the file type bits; 0700 leaves the folder to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto file = dirs[0] / "Halvoran-1.2.0-installer.exe";
  EXPECT_EQ(read_file(file), kMz);
  EXPECT_EQ(cmd->command.program, file.string());
  EXPECT_EQ(cmd->command.parameters, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "\"halvoran://stations/st-1\""}));
}

TEST_F(Package, WindowsInstallerPackageGoesToMsiexec) {
  update_.settings.install_mode = InstallMode::quiet;
  ::setenv("SYSTEMROOT", "C:\\Windows", 1);
  // SYSTEMROOT is set for this call only and removed before the ASSERT, which returns from the
  // test on failure and would otherwise leave it set for the tests that expect the bare
  // "msiexec.exe".
  auto cmd = prepare_installer(update_, bytes_of(kMsi), root_);
  ::unsetenv("SYSTEMROOT");
  ASSERT_TRUE(cmd.has_value()) << cmd.error().message;
  const auto file = folders().at(0) / "Halvoran-1.2.0-installer.msi";
  EXPECT_EQ(read_file(file), kMsi);
  EXPECT_EQ(cmd->command.program, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(cmd->command.parameters,
            (std::vector<std::string>{"/i", "\"" + file.string() + "\"", "/quiet", "/promptrestart", "AUTOLAUNCHAPP=True",
                                      "LAUNCHAPPARGS=\"halvoran://stations/st-1\""}));
}

TEST_F(Package, SystemRootThatIsNotTextIsIgnored) {
  ::setenv("SYSTEMROOT", "C:\\Win\xff", 1);
  // The byte ff makes the value invalid UTF-8, so the command falls back to the bare program name
  // instead of a path built from the variable.
  auto cmd = prepare_installer(update_, bytes_of(kMsi), root_);
  ::unsetenv("SYSTEMROOT");
  ASSERT_TRUE(cmd.has_value());
  EXPECT_EQ(cmd->command.program, "msiexec.exe");
}

// The first top-level file with the extension "exe" or "msi" in the order the system's listing
// of `folder` gives the entries (read here with readdir itself).
std::string first_listed_installer(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, decltype(&::closedir)> dir(::opendir(folder.c_str()), &::closedir);
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    // Folders are skipped even when they are named like an installer, as "notes.exe/" in the test
    // below.
    if (!std::filesystem::is_regular_file(folder / name)) continue;
    if (name.ends_with(".exe") || name.ends_with(".msi")) return name;
  }
  return "";
}

TEST_F(Package, ZipArchivesAreExtractedAndTheirInstallerFound) {
  std::vector<std::pair<std::string, std::string>> many;  // listing order, archive order and byte order differ
  for (const char* name : {"m.exe", "c.msi", "x.exe", "a.exe", "q.msi", "f.exe", "z.exe", "b.msi"}) {
    many.emplace_back(name, std::string(name).ends_with(".msi") ? kMsi : kMz);
  }
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string installer;  // file name expected; "" for the first one the folder's listing gives
  } cases[] = {
      {{{"Halvoran_1.2.0_x64_en-US.msi", kMsi}}, "Halvoran_1.2.0_x64_en-US.msi"},
      {{{"Halvoran_1.2.0_x64-setup.exe", kMz}, {"notes.txt", "n"}}, "Halvoran_1.2.0_x64-setup.exe"},
      {{{"inner/a.exe", kMz}, {"notes.exe/", ""}, {"z.exe", kMz}}, "z.exe"},  // files of the top level only
      {{{"b.msi", kMsi}, {"a.exe", kMz}}, ""},
      {many, ""},
  };
  for (const auto& c : cases) {
    // Every case starts from an empty root_, so that folders().at(0) is the folder of this case.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    auto cmd = prepare_installer(update_, bytes_of(make_zip(c.entries)), root_);
    ASSERT_TRUE(cmd.has_value()) << cmd.error().message;
    const auto folder = folders().at(0);
    for (const auto& [name, content] : c.entries) {
      if (!name.ends_with('/')) EXPECT_EQ(read_file(folder / name), content);
    }
    // The listing order depends on the file system, so the table cannot fix the expected name. It
    // is read from the extracted folder after the call, while cmd still keeps that folder on disk.
    const auto installer = (folder / (c.installer.empty() ? first_listed_installer(folder) : c.installer)).string();
    if (installer.ends_with(".msi")) {
      EXPECT_EQ(cmd->command.program, "msiexec.exe");
      EXPECT_EQ(cmd->command.parameters.at(1), "\"" + installer + "\"");
    } else {
      EXPECT_EQ(cmd->command.program, installer);
    }
  }
}

TEST_F(Package, ZipWithoutInstaller) {
  const std::string none = "binary for the current target not found in the archive";
  // Extensions are compared exactly: neither "EXE" in capitals nor "msix" makes an installer.
  EXPECT_EQ(prepare_error(make_zip({{"readme.txt", "r"}, {"setup.EXE", kMz}, {"x.msix", "m"}})), none);
  EXPECT_EQ(prepare_error(make_zip({{"inner/setup.exe", kMz}})), none);  // only the top level counts
  EXPECT_EQ(prepare_error(make_zip({{"setup.exe/", ""}})), none);        // a folder is no installer
}

TEST_F(Package, ZipEntryLeadingOutsideIsRefusedBeforeAnythingIsWritten) {
  // The good entry comes first, so an extraction that checked names one at a time would already
  // have written it. From a folder inside root_, "../evil.exe" would land in root_ itself, where
  // prepare_error() would see it; the check after the loop looks one level further up.
  for (const char* name : {"../evil.exe", "dir/../../evil.exe", "/tmp/evil.exe", "..\\evil.exe"}) {
    EXPECT_EQ(prepare_error(make_zip({{"good.exe", kMz}, {name, kMz}})), "invalid Zip archive: Invalid file path") << name;
  }
  EXPECT_FALSE(std::filesystem::exists(root_.parent_path() / "evil.exe"));
}

TEST_F(Package, DamagedZip) {
  // 30 bytes are just the fixed part of a ZIP local file header, so the entry's name, its data and
  // the central directory at the end are all cut off.
  const std::string damaged = make_zip({{"a.exe", kMz}}).substr(0, 30);
  EXPECT_TRUE(prepare_error(damaged).starts_with("invalid Zip archive: ")) << prepare_error(damaged);
}

TEST_F(Package, TheFolderGoesWithThePreparationUnlessKept) {
  for (const bool keep : {false, true}) {
    std::filesystem::path folder;
    {
      auto prepared = prepare_installer(update_, bytes_of(make_zip({{"setup.exe", kMz}})), root_);
      ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
      // The path is copied out because the checks after the block need it when the preparation,
      // and with it the folder's owner, is gone.
      folder = prepared->folder.path();
      EXPECT_EQ(folders(), std::vector<std::filesystem::path>{folder});
      if (keep) prepared->folder.keep();
    }
    EXPECT_EQ(std::filesystem::exists(folder / "setup.exe"), keep);
    EXPECT_EQ(folders().size(), keep ? 1u : 0u);
  }
}

// Archives that claim or unpack to more than the limits fail before memory or disk follow
// their sizes: a claimed size is refused before anything is written, a bomb whose headers
// understate it is cut off while it streams. (Memory is measured outside the tests.)
TEST_F(Package, ArchivesOverTheLimits) {
  // The 64-bit type is needed: 3 * GiB is 3221225472, more than a 32-bit int holds.
  const uint64_t GiB = uint64_t{1} << 30, MiB = uint64_t{1} << 20;
  const std::string over_default = "the update archive unpacks to more than 1073741824 bytes";
  std::vector<std::pair<std::string, std::string>> five, three;
  for (const char* name : {"a.exe", "b.txt", "c.txt", "d.txt", "e.txt"}) five.emplace_back(name, kMz);
  three.assign(five.begin(), five.begin() + 3);
  struct Case {
    const char* name;
    std::string archive;
    // An empty {} means the defaults, whose size limit is 1 GiB. The limit itself is still
    // allowed: 4 MiB, 4194304 bytes, unpacks, and one byte more does not. The bomb that claims
    // 1000 bytes passes the check of claimed sizes, so only the count of bytes really unpacked can
    // stop it.
    UpdateLimits limits;
    std::string error;  // "" for a success
  } cases[] = {
      {"claims 3 GiB", make_zip_claiming("setup.exe", kMz, 3 * GiB), {}, over_default},
      {"claims 30 GiB", make_zip_claiming("setup.exe", kMz, 30 * GiB), {}, over_default},
      {"2 MB deflate bomb", make_deflate_bomb("setup.exe", 2 * GiB), {}, over_default},
      {"bomb that claims little", make_deflate_bomb("setup.exe", 64 * MiB, 1000),
       {.extracted_bytes = 4 * MiB}, "the update archive unpacks to more than 4194304 bytes"},
      {"unpacks to the limit", make_deflate_bomb("setup.exe", 4 * MiB), {.extracted_bytes = 4 * MiB}, ""},
      {"claims one byte more", make_deflate_bomb("setup.exe", 4 * MiB + 1), {.extracted_bytes = 4 * MiB},
       "the update archive unpacks to more than 4194304 bytes"},
      {"as many entries as allowed", make_zip(three), {.archive_entries = 3}, ""},
      {"more entries", make_zip(five), {.archive_entries = 3}, "the update archive has more than 3 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in every case, so an empty {} also undoes the limits of the case before.
    update_.settings.limits = c.limits;
    if (c.error.empty()) {
      EXPECT_TRUE(prepare_installer(update_, bytes_of(c.archive), root_).has_value());
      // The successful result was a temporary that died with the statement above, so its folder,
      // which was not kept, is gone already.
      EXPECT_TRUE(folders().empty());
    } else {
      EXPECT_EQ(prepare_error(c.archive), c.error);
    }
  }
}

TEST_F(Package, UnknownBytesWriteNothing) {
  EXPECT_EQ(prepare_error("#!/bin/sh\necho hi\n"), "invalid updater binary format");
  EXPECT_EQ(prepare_error(""), "invalid updater binary format");
  EXPECT_TRUE(folders().empty());
}

TEST_F(Package, FolderThatCannotBeCreated) {
  const auto missing = root_ / "missing";
  auto r = prepare_installer(update_, bytes_of(kMz), missing);
  ASSERT_FALSE(r.has_value());
  // The missing parent is not created on the way. Only the start of the text is compared, because
  // the random suffix follows.
  EXPECT_TRUE(r.error().message.starts_with("No such file or directory at path " + missing.string() + "/Halvoran-1.2.0-updater-"))
      << r.error().message;
}

TEST_F(Package, TakenNamesAreRetriedThenGivenUp) {
  std::filesystem::create_directory(root_ / "Halvoran-1.2.0-updater-AAAAAA");
  // The first suffix meets the existing folder and the second is free, so the generator must be
  // called exactly twice.
  std::vector<std::string> suffixes = {"AAAAAA", "BBBBBB"};
  size_t next = 0;
  auto made = create_updater_folder(root_, "Halvoran", "1.2.0", [&] { return suffixes[next++]; });
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->filename(), "Halvoran-1.2.0-updater-BBBBBB");

  size_t tries = 0;
  auto taken = create_updater_folder(root_, "Halvoran", "1.2.0", [&] {
    ++tries;
    return std::string("AAAAAA");
  });
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error(), "too many temporary files exist at path " + root_.string());
  // The limit is 2 to the 16th tries. The AAAAAA folder from above still exists and the generator
  // repeats that suffix, so every try meets the same taken name.
  EXPECT_EQ(tries, 65536u);
}

TEST(PackageBufferTest, GrowsWithOrWithoutAReservedSize) {
  std::string expected;
  // The chunks grow by 97 bytes from 0 to 29003 and add up to 4350450 bytes. The first three sizes
  // are therefore too small and the buffer has to grow past them, while the last is never filled.
  // The letter changes with each chunk, so lost or misplaced data shows.
  for (const size_t reserved : {size_t{0}, size_t{10}, size_t{3'000'000}, size_t{64'000'000}}) {
    PackageBuffer buffer;
    buffer.reserve(reserved);
    expected.clear();
    for (int i = 0; i < 300; ++i) {
      const std::string chunk(static_cast<size_t>(i * 97 % 40000), static_cast<char>('a' + i % 26));
      buffer.append(chunk);
      expected += chunk;
    }
    buffer.append("");
    PackageBuffer moved = std::move(buffer);
    // The language alone does not promise this: a PackageBuffer that was moved from has to report
    // itself as empty.
    EXPECT_EQ(buffer.size(), 0u);
    ASSERT_EQ(moved.size(), expected.size());
    EXPECT_EQ(std::string(moved.bytes().begin(), moved.bytes().end()), expected) << reserved;
  }
  PackageBuffer unused;
  EXPECT_EQ(unused.size(), 0u);
  EXPECT_TRUE(unused.bytes().empty());
}

TEST(Names, RandomSuffixAndInstallerFileName) {
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(std::regex_match(random_name_suffix(), std::regex("[A-Za-z0-9]{6}")));
  EXPECT_EQ(installer_file_name("Halvoran", "1.2.0", PackageKind::exe), "Halvoran-1.2.0-installer.exe");
  // The dots, the hyphen and the plus sign of the version go into the name unchanged.
  EXPECT_EQ(installer_file_name("Halvoran", "2.0.0-rc.1+b", PackageKind::msi), "Halvoran-2.0.0-rc.1+b-installer.msi");
}

}  // namespace
