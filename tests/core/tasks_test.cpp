// The task pool and the UI thread: posting from tasks (waiting and not), events emitted from a
// task, a task that ends abnormally (reported, and logged with its name), and sleeping tasks
// when the app stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "platform/core/task_runtime.h"

namespace {

TEST(Tasks, PostToTheUiThreadAndWaitOrNot) {
  core_test::Harness h;
  h.start();
  auto app = h.handle();
  std::mutex mutex;
  // Written from both the worker and the UI thread.
  std::vector<std::string> seen;  // guarded by mutex
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(what));
  };
  app.spawn_task([&, app] {
    note(app.on_ui_thread() ? "task on ui" : "task off ui");
    // Holds the worker until the closure has run on the UI thread, so "sync on ui" is bound to
    // come before the next note.
    bool ran = app.run_on_ui_thread_sync([&] { note(app.on_ui_thread() ? "sync on ui" : "sync off ui"); });
    note(ran ? "sync returned after running" : "sync not run");
    // Does not wait, so the task may be over before this closure runs. It therefore copies the app
    // handle and refers only to note, which belongs to the test body and outlives the task.
    app.run_on_ui_thread([&note, app] { note(app.on_ui_thread() ? "async on ui" : "async off ui"); });
  });
  // The test thread is the UI thread here, so both posted closures run inside this call; without
  // it the worker would stay blocked in the waiting post.
  ASSERT_TRUE(h.backend->run_until([&] {
    std::lock_guard lock(mutex);
    return seen.size() == 4;
  }));
  // Read without the lock: the fourth note is the last one, and the task has nothing left to
  // write.
  EXPECT_EQ(seen, (std::vector<std::string>{"task off ui", "sync on ui", "sync returned after running",
                                            "async on ui"}));
}

TEST(Tasks, EventsEmittedByATaskReachListenersOnTheUiThread) {
  core_test::Harness h;
  h.start();
  auto app = h.handle();
  std::vector<std::string> got;  // UI thread only
  // Runs on the UI thread although the event is emitted by a worker, so the vector needs no lock.
  app.listen_event("tick", [&](const std::string& payload) {
    got.push_back(payload + (app.on_ui_thread() ? " on ui" : " off ui"));
  });
  app.spawn_task([app] { app.emit("tick", 1); });
  ASSERT_TRUE(h.backend->run_until([&] { return !got.empty(); }));
  EXPECT_EQ(got, std::vector<std::string>{"1 on ui"});
}

TEST(Tasks, WaitingForAnEndedLoopReturnsFalse) {
  core_test::Harness h;
  h.start();
  auto app = h.handle();
  // The loop is ended before the task is spawned, so the waiting post must give up and return
  // false instead of blocking the worker for good.
  app.exit_app(3);
  // -1 stands for "no result yet"; the loop below spins until the task stores 0 or 1.
  std::atomic<int> result{-1};
  app.spawn_task([&, app] { result = app.run_on_ui_thread_sync([] {}) ? 1 : 0; });
  while (result == -1) std::this_thread::yield();
  EXPECT_EQ(result.load(), 0);
}

TEST(TaskRuntime, ATaskThatEndsAbnormallyIsReportedAndThePoolGoesOn) {
  ::testing::internal::CaptureStderr();
  std::atomic<bool> later_ran{false};
  std::mutex mutex;
  std::vector<std::string> logged;  // guarded by mutex
  {
    // A single worker takes the tasks in order, and the expected texts depend on that. With more
    // workers the log could be installed before the first failure or after a later one.
    platform::TaskRuntime pool(1);
    pool.spawn([] { platform::fatal("never logged: no failure log yet"); });
    // Installed from inside a task so that it takes effect after the first failure and before the
    // next.
    pool.spawn([&] {
      pool.set_failure_log([&](std::string_view task, std::string_view message) {
        std::lock_guard lock(mutex);
        logged.push_back(std::string(task) + ": " + std::string(message));
      });
    });
    pool.spawn([] { platform::fatal("watchdog lost"); }, "stale-data watchdog");
    pool.spawn([] { throw std::bad_alloc(); }, "manual update check");
    // Not a standard exception, so there is no message to take and the report says "an unknown
    // error"; having no name either, it is logged as "task".
    pool.spawn([] { throw 42; });
    pool.spawn([] { throw platform::TaskCancelled{}; });  // ends quietly
    // Reached only if the worker has survived all the tasks before it.
    pool.spawn([&] { later_ran = true; });
    while (!later_ran) std::this_thread::yield();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "thread 'trellis-worker' panicked: never logged: no failure log yet\n"
            "thread 'trellis-worker' panicked: watchdog lost\n"
            "thread 'trellis-worker' panicked: std::bad_alloc\n"
            "thread 'trellis-worker' panicked: an unknown error\n");
  // Three entries against four lines on stderr: the first failure came before the log was set, and
  // the cancelled task appears in neither.
  EXPECT_EQ(logged, (std::vector<std::string>{"stale-data watchdog: watchdog lost", "manual update check: std::bad_alloc",
                                              "task: an unknown error"}));
}

TEST(TaskRuntime, StoppingEndsSleepingTasksQuietly) {
  ::testing::internal::CaptureStderr();
  std::atomic<bool> asleep{false}, woke_normally{false};
  {
    platform::TaskRuntime pool(2);
    pool.spawn([&] {
      asleep = true;
      // Far longer than any test run, so the test can finish only if destroying the pool cuts the
      // sleep short. The statement after it must then be skipped.
      platform::sleep_for(std::chrono::hours(1));
      woke_normally = true;
    });
    while (!asleep) std::this_thread::yield();
  }
  EXPECT_FALSE(woke_normally);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
