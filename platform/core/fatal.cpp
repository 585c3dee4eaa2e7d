/*
 * Turns an escaped exception into one line on standard error and ends the process without static
 * destructors; the exit files go first, and the C streams are flushed just before the end.
 */
#include "platform/core/fatal.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/core/exit_files.h"
#include "platform/core/last_step.h"

namespace platform {

void fatal(std::string message) { throw FatalError(std::move(message)); }

std::string panic_message(std::exception_ptr error) {
  try {
    // Rethrowing a null pointer is undefined, so null gets the fixed text.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "an unknown error";
}

void report_panic(std::string_view thread_name, std::exception_ptr error) noexcept {
  // Formatting can throw, and escaping a noexcept function would terminate, so the report is
  // dropped instead.
  try {
    std::string line =
        fmt::format("thread '{}' panicked: {}\n", thread_name, panic_message(error));
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
  }
}

void die_of_ui_panic(std::exception_ptr error) noexcept {
  report_panic(kUiThreadName, error);
  end_process(kFatalExitCode);
}

void end_process(int code) noexcept {
  remove_exit_files();
  take_last_step();
  // _Exit need not flush stdio buffers itself.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace platform
