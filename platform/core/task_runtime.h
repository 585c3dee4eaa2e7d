// The task run time: a fixed pool of worker threads that runs detached tasks in the order they
// were spawned. A task that ends abnormally (any exception, the platform's fatal errors
// included) is reported on standard error ("thread 'trellis-worker' panicked: <message>"),
// handed with its name and message to the pool's failure log when one is set (the logging
// facility sets one that writes an error line), and the worker goes on.
// `sleep_for` is a blocking sleep; on a worker it is cut short when the pool stops, and the
// task then ends quietly (it unwinds with TaskCancelled).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

inline constexpr std::string_view kWorkerThreadName = "trellis-worker";

// Thrown by sleep_for on a worker whose pool is stopping; not a panic.
struct TaskCancelled {};

class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Any thread; ignored once the pool has stopped. `name` says in a failure report which task
  // it was.
  void spawn(std::function<void()> task, std::string name = "task");

  using FailureLog = std::function<void(std::string_view task_name, std::string_view message)>;
  // Any thread; replaces the failure log. It runs on the failing worker and must not throw.
  void set_failure_log(FailureLog log);
  // Drops queued tasks, wakes sleeping ones (which then end) and joins the workers. Must not be
  // called from a worker.
  void stop();

  // The pool size the app uses: the hardware's threads, at least 4.
  static std::size_t default_worker_count();

 private:
  friend void sleep_for(std::chrono::milliseconds duration);
  void worker_main();
  void report_failure(std::string_view name, std::exception_ptr error);

  struct Task {
    std::function<void()> run;
    std::string name;
  };

  std::mutex mutex_;
  std::condition_variable wake_;     // a task was queued, or stopping
  std::condition_variable stopped_;  // stopping (for sleepers)
  std::deque<Task> queue_;
  std::shared_ptr<const FailureLog> failure_log_;  // guarded by mutex_
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

void sleep_for(std::chrono::milliseconds duration);

}  // namespace platform
