/*
 * Holds one process-wide callable behind a mutex; an atomic flag lets just the first taker run it,
 * and is spent even when no step was set.
 */
#include "platform/core/last_step.h"

#include <atomic>
#include <mutex>

namespace platform {
namespace {

std::mutex last_step_mutex;
std::function<void()> last_step;
std::atomic<bool> last_step_taken{false};

}  // namespace

void set_last_step(std::function<void()> step) {
  std::lock_guard lock(last_step_mutex);
  last_step = std::move(step);
}

void take_last_step() noexcept {
  if (last_step_taken.exchange(true)) return;
  try {
    std::function<void()> step;
    {
      std::lock_guard lock(last_step_mutex);
      step = last_step;
    }
    // Runs on a copy with the mutex released, so the step may itself call set_last_step.
    if (step) step();
  } catch (...) {
  }
}

}  // namespace platform
