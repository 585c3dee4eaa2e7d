/*
 * Runs posted functions one by one on the driving thread. Each is taken under the mutex but called
 * without it, so it may itself post or quit. Quit stores the code, empties the queue and wakes the
 * waiter, after which run returns the code and run_until gives its condition a last look.
 */
#include "platform/backend/headless/headless_impl.h"
#include "platform/core/fatal.h"

#include <chrono>

namespace platform::headless {

int HeadlessLoop::run(std::function<void()> on_ready) {
  // After an earlier quit, `on_ready` is not called at all.
  if (exit_code()) return *exit_code();
  call_guarded_on_ui(on_ready);
  for (;;) {
    run_until_idle();
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [this] { return exit_code_ || !queue_.empty(); });
    if (exit_code_) return *exit_code_;
  }
}

void HeadlessLoop::quit(int code) {
  // Outlives the lock below, so captured objects are destroyed with the mutex free; one that posts
  // from its destructor would otherwise deadlock.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    // The first code wins: quit(3) followed by quit(0) leaves 3.
    if (!exit_code_) exit_code_ = code;
    dropped.swap(queue_);
  }
  posted_.notify_all();
}

bool HeadlessLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) return false;
    queue_.push_back(std::move(fn));
  }
  posted_.notify_all();
  return true;
}

std::function<void()> HeadlessLoop::take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return nullptr;
  auto fn = std::move(queue_.front());
  queue_.pop_front();
  return fn;
}

void HeadlessLoop::run_until_idle() {
  while (auto fn = take()) call_guarded_on_ui(fn);
}

bool HeadlessLoop::run_until(const std::function<bool()>& done) {
  // `done` may turn true by a worker's doing without a post, so it is looked at again now
  // and then as well as after every post.
  constexpr auto kRecheck = std::chrono::milliseconds(2);
  for (;;) {
    run_until_idle();
    if (done()) return true;
    std::unique_lock lock(mutex_);
    posted_.wait_for(lock, kRecheck, [this] { return exit_code_ || !queue_.empty(); });
    if (exit_code_ && queue_.empty()) {
      lock.unlock();
      return done();
    }
  }
}

std::optional<int> HeadlessLoop::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace platform::headless
