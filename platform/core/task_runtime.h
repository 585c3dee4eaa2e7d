// The task run time: a fixed pool of worker threads that runs detached tasks in the order they
// were spawned. A task that ends abnormally is reported
// ("thread 'trellis-worker' panicked: <message>") and the worker goes on.
// `sleep_for` is a blocking sleep; on a worker it is cut short when the pool stops, and the
// task then ends quietly (it unwinds with TaskCancelled).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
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

  // Any thread; ignored once the pool has stopped.
  void spawn(std::function<void()> task);
  // Drops queued tasks, wakes sleeping ones (which then end) and joins the workers. Must not be
  // called from a worker.
  void stop();

  // The pool size the app uses: the hardware's threads, at least 4.
  static std::size_t default_worker_count();

 private:
  friend void sleep_for(std::chrono::milliseconds duration);
  void worker_main();

  std::mutex mutex_;
  std::condition_variable wake_;     // a task was queued, or stopping
  std::condition_variable stopped_;  // stopping (for sleepers)
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

void sleep_for(std::chrono::milliseconds duration);

}  // namespace platform
