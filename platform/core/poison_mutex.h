// PoisonMutex<T>: a mutex around a value. Its guard gives access to the value and tells whether
// the mutex was poisoned when it was taken. A guard destroyed while an exception unwinds through
// it (a holder ending abnormally) sets the poisoned mark, which is never cleared; later lockers
// still get the value and see the mark.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace platform {

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_at_lock_) owner_.poisoned_.store(true);
    }

    T& operator*() const { return owner_.value_; }
    T* operator->() const { return &owner_.value_; }
    T& get() const { return owner_.value_; }
    // The mark as it stood when this guard took the lock.
    bool poisoned() const { return poisoned_at_lock_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner)
        : owner_(owner),
          lock_(owner.mutex_),
          exceptions_at_lock_(std::uncaught_exceptions()),
          poisoned_at_lock_(owner.poisoned_.load()) {}

    PoisonMutex& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
    bool poisoned_at_lock_;
  };

  template <class... Args>
  explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  Guard lock() { return Guard(*this); }
  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace platform
