#include "platform/log/file_target.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

#include "log_test_support.h"

using platform::log::FileTarget;

namespace {

constexpr std::uint64_t kLimit = 5'000'000;

// A line of `size` bytes, line feed included, filled with `fill`.
std::string line_of(std::size_t size, char fill) { return std::string(size - 1, fill) + '\n'; }

struct Case {
  const char* name;
  std::optional<std::size_t> existing;  // bytes of an existing file, none when absent
  std::uint64_t size_after_open;
  std::vector<std::size_t> lines;        // written in order
  std::vector<std::uint64_t> sizes;      // file size after each line
  bool existing_kept;
  std::size_t first_kept_line;           // lines from here on make the rest of the file
};

const Case kCases[] = {
    {"absent file is created empty", std::nullopt, 0, {50}, {50}, false, 0},
    {"1,000 bytes are appended to", 1000, 1000, {50, 60}, {1050, 1110}, true, 0},
    {"4,999,999 bytes stay; the first line rotates", 4'999'999, 4'999'999, {50}, {50}, false, 0},
    {"exactly 5,000,000 bytes are rotated at set-up", 5'000'000, 0, {50}, {50}, false, 0},
    {"more than 5,000,000 bytes are rotated at set-up", 5'000'123, 0, {50}, {50}, false, 0},
    {"a line landing on the limit is appended; the next rotates", 4'999'950, 4'999'950, {50, 10},
     {5'000'000, 10}, false, 1},
    {"a line above the limit goes whole into an empty file; the next rotates", 0, 0,
     {5'000'001, 2}, {5'000'001, 2}, false, 1},
};

TEST(FileTarget, SizesAndKeepOneRotation) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    log_test::TempDir dir;
    const auto path = dir.path() / "halvoran-desktop.log";
    const std::string existing(c.existing.value_or(0), 'o');
    if (c.existing) log_test::write_file(path, existing);

    auto target = FileTarget::open(path, kLimit);
    ASSERT_TRUE(target) << target.error();
    EXPECT_EQ(std::filesystem::file_size(path), c.size_after_open);

    std::string kept_lines;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const std::string line = line_of(c.lines[i], static_cast<char>('a' + i));
      ASSERT_TRUE((*target)->write_line(line));
      EXPECT_EQ(std::filesystem::file_size(path), c.sizes[i]) << "after line " << i;
      if (i >= c.first_kept_line) kept_lines += line;
    }
    EXPECT_TRUE(log_test::read_file(path) == (c.existing_kept ? existing : "") + kept_lines);
  }
}

// A write that the system refuses, wholly or after part of the bytes: the line waits and is
// written, in order and without repeating the part already written, ahead of the next one.
TEST(FileTarget, FailedWriteKeepsTheRestForTheNextLine) {
  for (const std::size_t allowed : {0u, 10u}) {
    SCOPED_TRACE(allowed);
    log_test::TempDir dir;
    const auto path = dir.path() / "halvoran-desktop.log";
    const std::string existing(1000, 'o');
    log_test::write_file(path, existing);
    auto target = FileTarget::open(path, kLimit);
    ASSERT_TRUE(target);

    const std::string first = line_of(40, 'a'), second = line_of(30, 'b');
    {
      log_test::FileSizeLimit limit(1000 + allowed);
      const auto written = (*target)->write_line(first);
      ASSERT_FALSE(written);
      EXPECT_NE(written.error().find("cannot write to the log file"), std::string::npos);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 1000 + allowed);
    ASSERT_TRUE((*target)->write_line(second));
    EXPECT_TRUE(log_test::read_file(path) == existing + first + second);
  }
}

// While the file cannot be written, at most the size limit of whole lines waits; the oldest
// lines give way.
TEST(FileTarget, WaitingLinesAreBoundedByTheLimit) {
  log_test::TempDir dir;
  const auto path = dir.path() / "x.log";
  auto target = FileTarget::open(path, 100);
  ASSERT_TRUE(target);
  std::vector<std::string> lines;
  for (char fill = 'a'; fill <= 'f'; ++fill) lines.push_back(line_of(40, fill));
  {
    log_test::FileSizeLimit limit(0);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE((*target)->write_line(lines[i]));
  }
  ASSERT_TRUE((*target)->write_line(lines[5]));
  EXPECT_EQ(log_test::read_file(path), lines[4] + lines[5]);
}

// The folder vanishes: the rotation cannot begin a new file and the lines wait. Once the
// folder is back, the file found there is opened and appended to, as at set-up.
TEST(FileTarget, FailedRotationKeepsLinesUntilAFileCanBeBegun) {
  log_test::TempDir dir;
  const auto folder = dir.path() / "logs";
  std::filesystem::create_directory(folder);
  const auto path = folder / "x.log";
  auto target = FileTarget::open(path, 100);
  ASSERT_TRUE(target);
  const std::string a = line_of(60, 'a'), b = line_of(60, 'b'), c = line_of(30, 'c');
  ASSERT_TRUE((*target)->write_line(a));
  std::filesystem::remove_all(folder);

  const auto rotated = (*target)->write_line(b);
  ASSERT_FALSE(rotated);
  EXPECT_NE(rotated.error().find("cannot begin a new log file"), std::string::npos);

  std::filesystem::create_directory(folder);
  log_test::write_file(path, "kept\n");
  ASSERT_TRUE((*target)->write_line(c));
  EXPECT_EQ(log_test::read_file(path), "kept\n" + b + c);
}

}  // namespace
