/*
 * Workers wait on one condition variable for queued tasks, while sleeping tasks wait on another
 * that stop signals. One mutex guards the queue, the stop flag and the failure log, and is
 * released while a task or the log runs. The stop flag is never cleared, so a stopped pool cannot
 * be used again.
 */
#include "platform/core/task_runtime.h"

#include <algorithm>

#include "platform/core/fatal.h"

namespace platform {

namespace {
// The pool the current thread works for (none off the pool).
thread_local TaskRuntime* current_pool = nullptr;
}  // namespace

TaskRuntime::TaskRuntime(std::size_t workers) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { worker_main(); });
}

TaskRuntime::~TaskRuntime() { stop(); }

// hardware_concurrency may return 0 when the count is unknown.
std::size_t TaskRuntime::default_worker_count() {
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

void TaskRuntime::spawn(std::function<void()> task, std::string name) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(Task{std::move(task), std::move(name)});
  }
  wake_.notify_one();
}

void TaskRuntime::set_failure_log(FailureLog log) {
  // Shared so that report_failure can call the log outside the mutex while another thread replaces
  // it.
  auto shared = log ? std::make_shared<const FailureLog>(std::move(log)) : nullptr;
  std::lock_guard lock(mutex_);
  failure_log_ = std::move(shared);
}

void TaskRuntime::report_failure(std::string_view name, std::exception_ptr error) {
  report_panic(kWorkerThreadName, error);
  std::shared_ptr<const FailureLog> log;
  {
    std::lock_guard lock(mutex_);
    log = failure_log_;
  }
  if (!log) return;
  try {
    (*log)(name, panic_message(error));
  } catch (...) {
    // the report on standard error stands
  }
}

void TaskRuntime::stop() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Taken out under the lock but destroyed after it, since destroying a task's captures may run
    // code that calls spawn.
    dropped.swap(queue_);
  }
  wake_.notify_all();
  stopped_.notify_all();
  dropped.clear();
  for (auto& thread : threads_) {
    // Lets a second stop, such as the destructor's after an explicit one, pass over joined
    // threads.
    if (thread.joinable()) thread.join();
  }
}

void TaskRuntime::worker_main() {
  current_pool = this;
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task.run();
    } catch (const TaskCancelled&) {
    } catch (...) {
      report_failure(task.name, std::current_exception());
    }
  }
}

void sleep_for(std::chrono::milliseconds duration) {
  TaskRuntime* pool = current_pool;
  if (pool == nullptr) {
    std::this_thread::sleep_for(duration);
    return;
  }
  std::unique_lock lock(pool->mutex_);
  // The predicate ends the sleep at once if the pool is already stopping, and keeps a spurious
  // wake-up from cutting it short.
  if (pool->stopped_.wait_for(lock, duration, [pool] { return pool->stopping_; })) {
    throw TaskCancelled{};
  }
}

}  // namespace platform
