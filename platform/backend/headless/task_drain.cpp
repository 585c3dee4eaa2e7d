#include "platform/backend/headless/task_drain.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <latch>
#include <thread>

#include "platform/core/task_runtime.h"

namespace platform::headless {

bool wait_for_tasks(const AppHandle& app, HeadlessBackend& backend) {
  // One marker task per worker of the pool (the app's pool has default_worker_count() workers),
  // each held until every worker has taken one: the pool runs its queue in order, so by then
  // every task spawned before them has ended. The markers own nothing on the heap and leave this
  // frame alone once they have counted themselves (the last one then only wakes the loop through
  // the backend, which outlives the app), so nothing of theirs is left for a fuzzer's leak check.
  struct Markers {
    std::latch all_taken;
    std::atomic<std::ptrdiff_t> ended{0};
    HeadlessBackend* backend;
  };
  const auto workers = static_cast<std::ptrdiff_t>(TaskRuntime::default_worker_count());
  Markers markers{std::latch(workers), {}, &backend};
  for (std::ptrdiff_t i = 0; i < workers; ++i) {
    app.spawn_task([&markers, workers] {
      markers.all_taken.arrive_and_wait();
      HeadlessBackend* loop_owner = markers.backend;
      if (++markers.ended == workers) loop_owner->loop().post([] {});  // wakes the loop at once
    });
  }
  const auto all_ended = [&] { return markers.ended.load() == workers; };
  const bool ended_in_loop = backend.run_until(all_ended);
  // The loop ended first (the app quit): the pool still runs them, and they point at this frame.
  while (!all_ended()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ended_in_loop;
}

}  // namespace platform::headless
