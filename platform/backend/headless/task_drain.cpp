#include "platform/backend/headless/task_drain.h"

#include <atomic>
#include <cstddef>
#include <latch>

#include "platform/core/task_runtime.h"

namespace platform::headless {

bool wait_for_tasks(const AppHandle& app, HeadlessBackend& backend) {
  // One marker task per worker of the pool (the app's pool has default_worker_count() workers),
  // each held until every worker has taken one: the pool runs its queue in order, so by then
  // every task spawned before them has ended. The markers own nothing on the heap (they point at
  // this frame, which they stop touching once they have counted themselves), so nothing of
  // theirs is left for a fuzzer's leak check either.
  struct Markers {
    std::latch all_taken;
    std::atomic<std::ptrdiff_t> ended{0};
    const AppHandle* app;
  };
  const auto workers = static_cast<std::ptrdiff_t>(TaskRuntime::default_worker_count());
  Markers markers{std::latch(workers), {}, &app};
  for (std::ptrdiff_t i = 0; i < workers; ++i) {
    app.spawn_task([&markers, workers] {
      markers.all_taken.arrive_and_wait();
      const AppHandle* handle = markers.app;
      if (++markers.ended == workers) handle->run_on_ui_thread([] {});  // wakes the loop at once
    });
  }
  return backend.run_until([&] { return markers.ended.load() == workers; });
}

}  // namespace platform::headless
