/*
 * Runs the watchdog loop under a scripted clock and sleep, so that hours of silence take no real
 * time. The loop's own pause is the hook: there `run` checks the text left by the pass before,
 * moves the clock on and, after the last pass, throws to leave the loop. A test that needs a
 * status calls `report` first, because the ages count from its stored arrival. The last test
 * instead runs the loop as a background task in real time.
 */
#include <gtest/gtest.h>

#include "src/tray/tray_state.h"
#include "src/tray/watchdog.h"
#include "tests/shell_reactions/shell_fixture.h"

namespace halvoran::testing {
namespace {

using namespace std::chrono_literals;
using Clock = WatchdogTiming::Clock;
using nlohmann::json;

// Thrown by the scripted sleep to leave the endless loop; a type of its own cannot be confused
// with a real error.
struct StopWatchdog {};

// One pass of the scenario: where the clock stands (after the last status), and the status
// line's text expected after the pass.
struct Pass {
  // Counted from `base_`, not from the pass before, and may be negative.
  Clock::duration age;
  std::string text;
  std::function<void()> before = {};  // runs during the pause before this pass
};

class WatchdogTest : public ShellTest {
 protected:
  void report(int n, std::string hhmm) {
    json status = {{"n_stations", n}, {"crit", 0}, {"warn", 0}, {"updated_hhmm", hhmm}};
    ASSERT_EQ(call("update_tray_status", {{"status", status}}), ok(nullptr));
    // Takes the stored arrival rather than a reading of its own, which makes limits such as 720 s
    // plus 1 ns exact.
    base_ = last_received();
  }
  Clock::time_point last_received() {
    auto last = app().state<TrayState>().last_update.lock();
    return last->has_value() ? (*last)->received_at : Clock::now();
  }

  // Runs the watchdog on this (the UI) thread through the passes, checking the text after each.
  void run(const std::vector<Pass>& passes) {
    std::size_t next = 0;
    Clock::time_point now = base_;
    WatchdogTiming timing;
    timing.now = [&] { return now; };
    // The loop sleeps before it looks, so n passes mean n + 1 pauses. With two passes the first
    // pause only sets the clock, the second checks pass 1 and sets the clock again, and the third
    // checks pass 2 and throws.
    timing.sleep = [&](Clock::duration pause) {
      pauses_.push_back(pause);
      if (next > 0) {
        EXPECT_EQ(menu_text("status"), passes[next - 1].text) << "after pass " << next;
      }
      if (next == passes.size()) throw StopWatchdog{};
      if (passes[next].before) passes[next].before();
      now = base_ + passes[next].age;
      ++next;
    };
    EXPECT_THROW(stale_status_watchdog(app(), timing), StopWatchdog);
  }

  Clock::time_point base_ = Clock::now();
  std::vector<Clock::duration> pauses_;
};

TEST(WatchdogTiming, TheProgramPausesTwoMinutesAndCallsTwelveMinutesStale) {
  // `run` replaces only `now` and `sleep`, so these two defaults also apply to the scripted tests.
  WatchdogTiming timing;
  EXPECT_EQ(timing.pause, 120s);
  EXPECT_EQ(timing.stale_after, 720s);
}

TEST_F(WatchdogTest, NoStatusEverLeavesTheFirstText) {
  run({{1h, "Нет данных"}, {10h, "Нет данных"}});
  EXPECT_EQ(pauses_, (std::vector<Clock::duration>{120s, 120s, 120s}));
}

TEST_F(WatchdogTest, StaleOnlyAfterMoreThan720SecondsAndAgainAtEveryPass) {
  report(5, "09:41");
  const std::string live = "Станций: 5 · обновлено 09:41";
  const std::string stale = "Нет связи с Halvoran · данные 09:41";
  auto& status_item = app().state<TrayState>().status_item;
  // Exactly 720 s still counts as live and one nanosecond more is stale. Before the 840 s pass the
  // text is overwritten from outside; its return shows that a stale pass sets the text each time,
  // not only on the change.
  run({
      {120s, live},
      {720s, live},
      {720s + 1ns, stale},
      {840s, stale, [&] { (void)status_item.set_text("changed meanwhile"); }},
      {10h, stale},
  });
  EXPECT_EQ(menu_text("alerts"), "Аварий нет");
  auto last = app().state<TrayState>().last_update.lock();
  EXPECT_EQ((*last)->updated_hhmm, "09:41");
  EXPECT_TRUE(logged().empty());
}

TEST_F(WatchdogTest, ANewStatusRestoresTheLiveTextAndStartsANewAge) {
  report(5, "09:41");
  run({{721s, "Нет связи с Halvoran · данные 09:41"}});
  report(6, "09:55");
  pauses_.clear();
  // The ages now count from the second arrival, since `report` moved `base_`.
  run({{0s, "Станций: 6 · обновлено 09:55"},
       {720s, "Станций: 6 · обновлено 09:55"},
       {721s, "Нет связи с Halvoran · данные 09:55"}});
}

TEST_F(WatchdogTest, AClockReadingBeforeTheArrivalCountsAsNoTimeAtAll) {
  report(1, "00:00");
  // The clock stands an hour before the arrival; the negative difference must not turn into a huge
  // age.
  run({{-1h, "Станций: 1 · обновлено 00:00"}});
}

TEST_F(WatchdogTest, APoisonedLockIsSkippedForEver) {
  report(1, "00:00");
  poison(app().state<TrayState>().last_update);
  // Both ages are beyond the limit, so an unchanged text means that the poisoned record was not
  // used.
  run({{1h, "Станций: 1 · обновлено 00:00"}, {2h, "Станций: 1 · обновлено 00:00"}});
  EXPECT_TRUE(logged().empty());
}

TEST_F(WatchdogTest, AFailedTextIsTriedAgainAtTheNextPass) {
  report(2, "10:10");
  // `before` runs in the pause ahead of its pass: the failure is active at 721 s and lifted before
  // 841 s, one pause of 120 s later.
  run({{721s, "Станций: 2 · обновлено 10:10", [&] { backend().fail_menu_texts("gone"); }},
       {841s, "Нет связи с Halvoran · данные 10:10", [&] { backend().fail_menu_texts(std::nullopt); }}});
}

// The task on the worker pool with the run time's own sleep: the text reaches the UI thread.
TEST_F(WatchdogTest, AsATaskItSetsTheTextThroughTheUiThread) {
  report(3, "12:00");
  WatchdogTiming timing;
  timing.pause = 1ms;
  // With a limit of zero any positive age is stale, so an early pass already changes the text.
  timing.stale_after = 0s;
  // The handle and the timing are copied into the task, which does not end with this statement.
  app().spawn_task([handle = app(), timing] { stale_status_watchdog(handle, timing); });
  EXPECT_TRUE(backend().run_until([&] { return menu_text("status") == "Нет связи с Halvoran · данные 12:00"; }));
}

}  // namespace
}  // namespace halvoran::testing
