// PoisonMutex: an exception unwinding through a guard leaves the mark; later lockers still get
// the value and see the mark; guards made during unwinding do not poison.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/core/fatal.h"
#include "platform/core/poison_mutex.h"

namespace {

using Values = platform::PoisonMutex<std::vector<int>>;

TEST(PoisonMutex, StartsClean) {
  Values m;
  auto guard = m.lock();
  EXPECT_FALSE(guard.poisoned());
  EXPECT_FALSE(m.is_poisoned());
}

TEST(PoisonMutex, AHolderEndingAbnormallyLeavesTheMarkForEveryLaterLocker) {
  Values m;
  std::thread holder([&] {
    try {
      auto guard = m.lock();
      guard->push_back(1);
      platform::fatal("settings lock");
    } catch (const platform::FatalError&) {
    }
  });
  holder.join();
  EXPECT_TRUE(m.is_poisoned());
  for (int i = 0; i < 2; ++i) {
    auto guard = m.lock();
    EXPECT_TRUE(guard.poisoned());
    EXPECT_EQ(*guard, std::vector<int>{1});
  }
}

TEST(PoisonMutex, AGuardTakenAndReleasedDuringUnwindingDoesNotPoison) {
  Values m;
  struct LocksOnTheWayOut {
    Values& m;
    ~LocksOnTheWayOut() { m.lock()->push_back(2); }
  };
  try {
    LocksOnTheWayOut cleanup{m};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.is_poisoned());
  EXPECT_EQ(*m.lock(), std::vector<int>{2});
}

}  // namespace
