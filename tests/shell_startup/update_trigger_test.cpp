// The start-up update-check decision from the settings, the poisoned lock included.
#include <gtest/gtest.h>

#include "src/lib/update_trigger.h"
#include "startup_harness.h"

namespace halvoran {
namespace {

using testing::Harness;
using testing::TaskRecorder;

struct TriggerCase {
  const char* name;
  bool auto_check;
  bool auto_download;
  bool poisoned;
  std::vector<bool> expected;  // one entry per check started: its download flag
};

TEST(UpdateTrigger, DecidesFromTheSettings) {
  const TriggerCase cases[] = {
      {"check off", false, true, false, {}},
      {"check on, download off", true, false, false, {false}},
      {"both on", true, true, false, {true}},
      {"poisoned: check without download though both stored otherwise", false, true, true, {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h("trigger");
    auto app = h.build(false);
    DesktopSettings stored;
    stored.auto_check_updates = c.auto_check;
    stored.auto_download_updates = c.auto_download;
    app.manage_state(std::make_shared<SettingsState>(stored));
    if (c.poisoned) h.poison_settings();

    auto checks = std::make_shared<TaskRecorder>();
    trigger_startup_update_check(
        app, [checks](platform::AppHandle, bool download) { checks->record(download); });
    h.settle();
    EXPECT_EQ(checks->calls(), c.expected);
    // The lock was released, with the mark left as it was.
    auto& mutex = app.state<SettingsState>().settings;
    EXPECT_EQ(mutex.is_poisoned(), c.poisoned);
    auto guard = mutex.lock();
    EXPECT_EQ(guard->auto_check_updates, c.auto_check);
  }
}

}  // namespace
}  // namespace halvoran
