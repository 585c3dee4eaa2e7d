/*
 * Holds the process-wide logger and carries each record to its targets. `init` builds a complete
 * Logger out of sight, publishes it through an atomic pointer and then raises the maximum level
 * that the logging macros test; `shutdown` undoes this in reverse order. For a record, `vemit`
 * formats the message and `write_record` makes one line of it for all targets. Writers take no
 * lock here, because the Logger is not changed once published and each target locks for itself.
 */
#include "platform/log/logger.h"

#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "platform/util/fd_write.h"
#include "platform/log/file_target.h"
#include "platform/log/line_format.h"
#include "platform/log/log.h"
#include "platform/log/stdout_target.h"

namespace platform::log {

namespace detail {
std::atomic<std::uint8_t> max_level{0};
}  // namespace detail

namespace {

struct Logger {
  Level threshold;
  Clock clock;
  std::vector<std::unique_ptr<LineTarget>> targets;
};

std::mutex setup_mutex;  // orders init and shutdown
std::atomic<Logger*> installed{nullptr};

std::expected<std::unique_ptr<LineTarget>, std::string> open_file_target(
    const Target& target, const LogOptions& options, const LogDirSource& log_dir) {
  const auto folder = log_dir();
  if (!folder) return std::unexpected("cannot determine the log folder: " + folder.error());
  std::error_code error;
  // The link itself is examined, so a dangling link counts as present and no folder is made;
  // opening the file then reports the failure.
  if (std::filesystem::symlink_status(*folder, error).type() == std::filesystem::file_type::not_found) {
    std::filesystem::create_directories(*folder, error);
    if (error) {
      return std::unexpected(
          fmt::format("cannot create the log folder {}: {}", folder->string(), error.message()));
    }
  }
  // "app" and "app.txt" both become "app.log".
  auto path = *folder / std::filesystem::path(target.file_name).replace_extension("log");
  auto file = FileTarget::open(std::move(path), options.max_file_size);
  if (!file) return std::unexpected(file.error());
  return std::move(*file);
}

void report_failure(const LineTarget& target, const std::string& error, const Record& record,
                    std::string_view line) {
  const std::string report =
      fmt::format("log: a line could not be written to {} ({}); record {} {} from {}:{}: {}",
                  target.name(), error, level_word(record.level), record.target, record.file,
                  record.line, line);
  // Goes straight to standard error, since logging the failure would lead back to the failing
  // target. The line brings the closing line feed.
  util::write_all(STDERR_FILENO, report);
}

}  // namespace

std::chrono::system_clock::time_point system_now() { return std::chrono::system_clock::now(); }

std::expected<void, std::string> init(const LogOptions& options, const LogDirSource& log_dir,
                                      Clock clock) {
  std::lock_guard lock(setup_mutex);
  if (installed.load(std::memory_order_acquire) != nullptr) {
    return std::unexpected(std::string("the logger is already set up"));
  }
  // Owned locally until every target is ready: an early return destroys the targets made so far
  // and closes their files.
  auto logger = std::make_unique<Logger>(Logger{options.level, clock, {}});
  for (const Target& target : options.targets) {
    if (target.kind == TargetKind::Stdout) {
      logger->targets.push_back(std::make_unique<StdoutTarget>());
      continue;
    }
    auto file = open_file_target(target, options, log_dir);
    if (!file) return std::unexpected(file.error());
    logger->targets.push_back(std::move(*file));
  }
  // The release store pairs with the acquire load in `write_record`, so a thread that sees the
  // pointer also sees the filled target list. Ownership passes to `installed` until `shutdown`
  // deletes it.
  installed.store(logger.release(), std::memory_order_release);
  detail::max_level.store(static_cast<std::uint8_t>(options.level), std::memory_order_release);
  return {};
}

void shutdown() {
  std::lock_guard lock(setup_mutex);
  detail::max_level.store(0, std::memory_order_release);
  // With no logger installed this deletes null, which does nothing.
  delete installed.exchange(nullptr, std::memory_order_acq_rel);
}

void write_record(const Record& record) {
  const Logger* logger = installed.load(std::memory_order_acquire);
  // The threshold is tested again because callers can reach this function without the macros. At
  // Info (3), Warn (2) passes and Debug (4) is dropped.
  if (logger == nullptr || record.level > logger->threshold) return;
  const std::string line = format_line(logger->clock(), record.target, record.level, record.message);
  for (const auto& target : logger->targets) {
    // A failure is reported and the loop goes on, so the remaining targets still get the line.
    if (auto written = target->write_line(line); !written) {
      report_failure(*target, written.error(), record, line);
    }
  }
}

namespace detail {

void vemit(Level level, std::string_view target, const char* file, unsigned line,
           fmt::string_view format, fmt::format_args args) {
  const std::string message = fmt::vformat(format, args);
  // The record only views `message`, which lives long enough because the targets are written
  // before this call returns.
  write_record(Record{level, target, message, file, line});
}

}  // namespace detail

}  // namespace platform::log
