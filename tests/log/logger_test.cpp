/*
 * Drives the logger from set-up to shutdown and checks what reaches the log file, standard output
 * and standard error. The fixture gives a test its own temporary folder and a fixed clock, and
 * shuts the logger down afterwards, because the set-up is shared by the whole process and a second
 * `init` is refused. Tests that capture a descriptor give it back before they compare its text.
 * Failures are provoked by real system means: a file-size limit, a full device, a broken pipe and
 * blocked paths.
 */
#include "platform/log/logger.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "platform/log/log.h"

using namespace std::chrono;
using platform::log::Level;
using platform::log::LogOptions;
using platform::log::Target;
using platform::log::TargetKind;

namespace {

// Counts how often it is formatted.
struct Counted {
  // Shared by all instances and kept between tests, so a test sets it to 0 before it counts.
  static inline int formatted = 0;
};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  // Runs when fmt really renders the argument, so the count tells whether a macro built its
  // message or stopped at the level check.
  auto format(const Counted&, fmt::format_context& ctx) const {
    ++Counted::formatted;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace {

LogOptions both_targets(std::uint64_t max_file_size = 5'000'000) {
  return LogOptions{{Target{TargetKind::Stdout, ""}, Target{TargetKind::LogDir, "halvoran-desktop"}},
                    Level::Info, max_file_size, platform::log::Rotation::KeepOne};
}

LogOptions file_only() {
  return LogOptions{{Target{TargetKind::LogDir, "halvoran-desktop"}}, Level::Info, 5'000'000,
                    platform::log::Rotation::KeepOne};
}

// `TearDown` matters even after a failed assertion: a logger left set up would make the next
// test's `init` fail with "the logger is already set up".
class Logger : public ::testing::Test {
 protected:
  void SetUp() override { log_test::now = sys_days{2026y / 5 / 17} + 8h + 30min + 15s + 250ms; }
  void TearDown() override { platform::log::shutdown(); }

  // The lambda holds its own copy of the path, so the source does not depend on the fixture's
  // member.
  platform::log::LogDirSource folder() const {
    return [path = logs_] { return std::expected<std::filesystem::path, std::string>(path); };
  }
  std::expected<void, std::string> init(const LogOptions& options) {
    return platform::log::init(options, folder(), log_test::test_clock);
  }
  // Every path under the temporary folder, with a mark for folders.
  std::string tree() const {
    std::string paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      paths += entry.path().string() + (entry.is_directory() ? "/\n" : "\n");
    }
    return paths;
  }
  std::string log_file() const { return log_test::read_file(logs_ / "halvoran-desktop.log"); }

  // Must stay declared before `logs_`, whose initializer reads it; members are initialized in the
  // order of their declaration.
  log_test::TempDir dir_;
  std::filesystem::path logs_ = dir_.path() / "local" / "com.halvoran.desktop" / "logs";
};

struct LevelCase {
  Level level;
  std::string_view target;
  std::string_view line;  // empty: written nowhere
};

TEST_F(Logger, ThresholdInfoOnBothTargets) {
  const LevelCase cases[] = {
      {Level::Error, "halvoran_desktop_lib", "[2026-05-17][08:30:15][halvoran_desktop_lib][ERROR] n=7\n"},
      {Level::Warn, "platform::updater", "[2026-05-17][08:30:15][platform::updater][WARN] n=7\n"},
      {Level::Info, "halvoran_desktop_lib::tray", "[2026-05-17][08:30:15][halvoran_desktop_lib::tray][INFO] n=7\n"},
      {Level::Debug, "halvoran_desktop_lib::tray", ""},
      {Level::Trace, "halvoran_desktop_lib::tray", ""},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(platform::log::level_word(c.level));
    // Set-up appends to an existing file, so without this the second case would find the first
    // case's line in front of its own.
    std::filesystem::remove_all(dir_.path() / "local");
    ASSERT_TRUE(init(both_targets()));
    log_test::Redirect out(STDOUT_FILENO, dir_.path() / "stdout");
    HLOG(c.level, c.target, "n={}", 7);
    const std::string written = out.restore();
    // Ends this case's set-up; otherwise the `init` of the next case would be refused.
    platform::log::shutdown();
    EXPECT_EQ(written, c.line);
    EXPECT_EQ(log_file(), c.line);
  }
}

TEST_F(Logger, RecordsBelowTheLevelAreNeverFormatted) {
  Counted::formatted = 0;
  for (Level level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
    EXPECT_FALSE(platform::log::enabled(level));
  }
  HLOG_ERROR("t", "{}", Counted{});  // before set-up: the maximum level is off
  EXPECT_EQ(Counted::formatted, 0);

  ASSERT_TRUE(init(file_only()));
  HLOG_DEBUG("t", "{}", Counted{});
  HLOG_TRACE("t", "{}", Counted{});
  // Still 0 after set-up at Info: the macros compare the level before they format their arguments.
  EXPECT_EQ(Counted::formatted, 0);
  // The logger applies its threshold again to records handed to it directly.
  platform::log::write_record({Level::Debug, "t", "direct", __FILE__, __LINE__});
  HLOG_INFO("t", "{}", Counted{});
  // One formatting for the whole test, by the Info record. The file check below also shows that
  // the direct debug record was dropped.
  EXPECT_EQ(Counted::formatted, 1);
  EXPECT_EQ(log_file(), "[2026-05-17][08:30:15][t][INFO] counted\n");
}

TEST_F(Logger, LastMillisecondOfTheDayIsSecond59) {
  log_test::now = sys_days{2025y / 12 / 31} + 23h + 59min + 59s + 999ms;
  ASSERT_TRUE(init(file_only()));
  HLOG_WARN("halvoran_desktop_lib::settings", "m");
  EXPECT_EQ(log_file(), "[2025-12-31][23:59:59][halvoran_desktop_lib::settings][WARN] m\n");
}

TEST_F(Logger, MissingFolderAndParentsAreCreatedWithAnEmptyFile) {
  // No record is logged here: set-up alone creates the missing folders and the 0-byte file.
  ASSERT_TRUE(init(both_targets()));
  EXPECT_TRUE(std::filesystem::is_directory(logs_));
  EXPECT_EQ(std::filesystem::file_size(logs_ / "halvoran-desktop.log"), 0u);
}

TEST_F(Logger, ExtensionReplacesWhatFollowsTheLastDot) {
  // The name "app.old" gives app.log, not app.old.log. A name without a dot, such as
  // "halvoran-desktop", has ".log" added.
  ASSERT_TRUE(platform::log::init(
      LogOptions{{Target{TargetKind::LogDir, "app.old"}}, Level::Info, 100, platform::log::Rotation::KeepOne},
      folder(), log_test::test_clock));
  EXPECT_TRUE(std::filesystem::exists(logs_ / "app.log"));
}

// One way for set-up to fail: `prepare` puts the obstacle in place, `folder_known` chooses whether
// the folder source gives a path or an error, and the message is compared by its start alone.
struct SetupFailure {
  const char* name;
  void (*prepare)(const std::filesystem::path& logs);
  bool folder_known;
  std::string_view error_start;
};

TEST_F(Logger, SetupFailuresInstallNothing) {
  // Where the obstacle lies decides the message: a plain file at the folder's own path shows up
  // when the log file is opened, one at the parent's path already when the folder is created.
  const SetupFailure cases[] = {
      {"a file at the folder's path",
       [](const std::filesystem::path& logs) {
         std::filesystem::create_directories(logs.parent_path());
         log_test::write_file(logs, "x");
       },
       true, "cannot open the log file"},
      {"a file where a parent folder should be",
       [](const std::filesystem::path& logs) {
         std::filesystem::create_directories(logs.parent_path().parent_path());
         log_test::write_file(logs.parent_path(), "x");
       },
       true, "cannot create the log folder"},
      {"a folder where the log file should be",
       [](const std::filesystem::path& logs) {
         std::filesystem::create_directories(logs / "halvoran-desktop.log");
       },
       true, "cannot open the log file"},
      {"folder unknown", [](const std::filesystem::path&) {}, false,
       "cannot determine the log folder: no local data folder"},
  };
  for (const SetupFailure& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path() / "local");
    c.prepare(logs_);
    // The lambda converts to the type that `folder` returns, which gives both branches one type.
    const auto source = c.folder_known
                            ? folder()
                            : [] { return std::expected<std::filesystem::path, std::string>(
                                       std::unexpected("no local data folder")); };
    // Taken after `prepare`, so the obstacle itself belongs to both listings and a difference can
    // come from `init` alone.
    const std::string before = tree();
    const auto result = platform::log::init(both_targets(), source, log_test::test_clock);
    EXPECT_EQ(tree(), before);  // nothing created
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    // The level stays off after a failed set-up. The next case can call `init` again without a
    // shutdown, because nothing was installed.
    EXPECT_FALSE(platform::log::enabled(Level::Error));
  }
}

TEST_F(Logger, SetUpOncePerProcessUntilShutdown) {
  ASSERT_TRUE(init(file_only()));
  const auto again = init(file_only());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "the logger is already set up");
  platform::log::shutdown();
  EXPECT_FALSE(platform::log::enabled(Level::Error));
  EXPECT_TRUE(init(file_only()));
}

// The file refuses a line: standard output still gets it, standard error reports it with the
// record, and the file receives it ahead of the next line.
TEST_F(Logger, FailedFileWriteIsReportedAndTheLineWaits) {
  std::filesystem::create_directories(logs_);
  // Exactly as long as the size limit below, so not one byte of the first line fits in the file.
  const std::string existing(1000, 'o');
  log_test::write_file(logs_ / "halvoran-desktop.log", existing);
  ASSERT_TRUE(init(both_targets()));
  const std::string first = "[2026-05-17][08:30:15][halvoran_desktop_lib::commands][WARN] first\n";
  const std::string second = "[2026-05-17][08:30:15][halvoran_desktop_lib::commands][WARN] second\n";

  log_test::Redirect out(STDOUT_FILENO, dir_.path() / "stdout");
  log_test::Redirect err(STDERR_FILENO, dir_.path() / "stderr");
  {
    // The limit holds for the captured output files as well. They are far shorter than 1000 bytes,
    // so the line on standard output and the report still get through.
    log_test::FileSizeLimit limit(1000);
    HLOG_WARN("halvoran_desktop_lib::commands", "first");
  }
  const std::string report = err.restore();
  EXPECT_EQ(log_file(), existing);
  // With the limit lifted, this record makes the logger write the waiting line first and then its
  // own.
  HLOG_WARN("halvoran_desktop_lib::commands", "second");
  // The waiting line is written late to the file but not repeated on standard output, which had
  // already received it.
  EXPECT_EQ(out.restore(), first + second);
  EXPECT_EQ(log_file(), existing + first + second);
  EXPECT_NE(report.find("the log file"), std::string::npos) << report;
  EXPECT_NE(report.find("File too large"), std::string::npos) << report;
  // The report names the source file of the record, which the macro passes along.
  EXPECT_NE(report.find(__FILE__), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with(first)) << report;
}

enum class BadStdout { DevFull, BrokenPipe, Closed };

// Standard output that fails is reported and does not keep the line from the file; a process
// without standard output writes nothing there and reports nothing.
TEST_F(Logger, StandardOutputThatFails) {
  const std::string line = "[2026-05-17][08:30:15][halvoran_desktop_lib][INFO] x\n";
  const std::pair<BadStdout, std::string_view> cases[] = {
      {BadStdout::DevFull, "No space left on device"},
      {BadStdout::BrokenPipe, "Broken pipe"},
      {BadStdout::Closed, ""},
  };
  for (const auto& [kind, error] : cases) {
    SCOPED_TRACE(error);
    std::filesystem::remove_all(dir_.path() / "local");
    log_test::Redirect err(STDERR_FILENO, dir_.path() / "stderr");
    // Empties the stdio buffers while descriptor 1 still works; text held back from gtest would
    // otherwise be lost on the broken one.
    std::fflush(nullptr);
    // A copy made before the descriptor is replaced or closed, so that the console can be put back
    // after the logging.
    const int saved_out = ::dup(STDOUT_FILENO);
    int pipe_ends[2] = {-1, -1};
    if (kind == BadStdout::DevFull) {
      // /dev/full can be opened, but a write to it fails with ENOSPC, "No space left on device".
      const int full = ::open("/dev/full", O_WRONLY);
      ::dup2(full, STDOUT_FILENO);
      ::close(full);
    } else if (kind == BadStdout::BrokenPipe) {
      // Once the reading end is closed, a write fails with EPIPE. It also raises SIGPIPE, whose
      // default action would end the test program.
      ASSERT_EQ(::pipe(pipe_ends), 0);
      ::close(pipe_ends[0]);
      ::dup2(pipe_ends[1], STDOUT_FILENO);
      ::close(pipe_ends[1]);
    } else {
      ::close(STDOUT_FILENO);
    }
    // The result is kept and checked after the descriptors are back, since a failed assertion here
    // would print to the broken output and leave the function before it is restored.
    const auto ready = init(both_targets());
    HLOG_INFO("halvoran_desktop_lib", "x");
    platform::log::shutdown();
    ::dup2(saved_out, STDOUT_FILENO);
    ::close(saved_out);
    const std::string report = err.restore();

    ASSERT_TRUE(ready) << ready.error();
    // In the closed case a later `open` can be given the free descriptor 1. A single copy of the
    // line shows that nothing meant for standard output ended up in the log file.
    EXPECT_EQ(log_file(), line);
    if (error.empty()) {
      EXPECT_EQ(report, "");
    } else {
      EXPECT_NE(report.find("standard output"), std::string::npos) << report;
      EXPECT_NE(report.find(error), std::string::npos) << report;
      EXPECT_TRUE(report.ends_with(line)) << report;
    }
  }
}

// Lines of many threads never mix within a target, and each thread's lines keep their order.
TEST_F(Logger, LinesOfManyThreadsStayWhole) {
  ASSERT_TRUE(init(file_only()));
  constexpr int kThreads = 8, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) HLOG_INFO("halvoran_desktop_lib::updater", "thread {} line {}", t, i);
    });
  }
  // Joined before the file is read, so the 8 x 500 records have been handed over; no shutdown is
  // needed to find them in the file.
  for (auto& thread : threads) thread.join();

  std::istringstream lines(log_file());
  std::vector<int> next(kThreads, 0);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    int t = -1, i = -1;
    // The clock stands still, so the prefix is the same on all lines. `sscanf` returns 2 when the
    // prefix and both numbers match; a line that begins inside another one fails here.
    ASSERT_EQ(std::sscanf(line.c_str(), "[2026-05-17][08:30:15][halvoran_desktop_lib::updater][INFO] thread %d line %d", &t, &i), 2) << line;
    ASSERT_EQ(i, next[t]++) << line;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
