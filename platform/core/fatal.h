// Ending abnormally: the platform's analogue of a panic. `fatal` throws a FatalError. Where it
// (or any other exception) escapes is decided by the thread it happens on:
// - a task on the worker pool: "thread '<name>' panicked: <message>" on standard error, the task
//   ends, the process goes on;
// - the UI thread (setup, handlers, commands, posted work): the same report with the thread name
//   "main", then the process ends at once with exit code 101, without clean-up. A command that
//   ends this way never answers its page: the page's promise stays pending until the process is gone.
// Every PoisonMutex guard the exception unwinds through is poisoned on the way.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int kFatalExitCode = 101;
inline constexpr std::string_view kUiThreadName = "main";

// Throws FatalError(message).
[[noreturn]] void fatal(std::string message);

// The message of an escaped exception: what() of a std::exception, else a fixed text.
std::string panic_message(std::exception_ptr error);

// Writes "thread '<thread_name>' panicked: <message>\n" to standard error.
void report_panic(std::string_view thread_name, std::exception_ptr error) noexcept;

// Reports an exception that escaped on the UI thread and ends the process with 101.
[[noreturn]] void die_of_ui_panic(std::exception_ptr error) noexcept;

// Removes the process's exit files (exit_files.h), flushes the C streams and ends the process
// with `code` at once (no static destructors, so worker threads cannot race a tear-down).
[[noreturn]] void end_process(int code) noexcept;

// Runs `fn` as UI-thread code: anything escaping from it is a UI-thread panic (see above).
// Backends call every callback of non-backend code this way.
template <class F>
void call_guarded_on_ui(F&& fn) noexcept {
  try {
    fn();
  } catch (...) {
    die_of_ui_panic(std::current_exception());
  }
}

}  // namespace platform
