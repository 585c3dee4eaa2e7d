// The program's start on the headless backend: the facilities in order, the start-up failure
// report, a later launch handed over, and a run that the tray's quit item ends.
#include <gtest/gtest.h>

#include <thread>

#include "platform/backend/headless/headless_backend.h"
#include "src/lib/run.h"
#include "startup_harness.h"

namespace halvoran {
namespace {

using platform::headless::HeadlessBackend;

TEST(Run, EightFacilitiesInOrder) {
  const auto home = testing::fresh_folder("run_order");
  auto builder = assemble(std::make_shared<HeadlessBackend>(home));
  EXPECT_EQ(builder.facility_names(),
            (std::vector<std::string>{"single-instance", "log", "window-state", "opener", "deep-link",
                                      "notification", "updater", "autostart"}));
  std::filesystem::remove_all(home);
}

TEST(Run, FailureMessage) {
  EXPECT_EQ(startup_failure_message("boom"), "Halvoran Desktop: ошибка запуска trellis: boom");
}

TEST(RunDeathTest, FailedBuildReportsAndEndsWith101) {
  const auto home = testing::fresh_folder("run_fails");
  EXPECT_EXIT(
      {
        auto backend = std::make_shared<HeadlessBackend>(home);
        backend->set_paths_unknown(true);  // the log facility cannot find its folder
        run_on(backend);
      },
      ::testing::ExitedWithCode(101), "^Halvoran Desktop: ошибка запуска trellis: .+\n$");
  EXPECT_FALSE(std::filesystem::exists(home / "config"));
  std::filesystem::remove_all(home);
}

TEST(RunDeathTest, LaterLaunchIsHandedOverAndEndsWith0) {
  const auto home = testing::fresh_folder("run_later");
  EXPECT_EXIT(
      {
        auto backend = std::make_shared<HeadlessBackend>(home);
        backend->set_other_instance(HeadlessBackend::OtherInstance::Reachable);
        run_on(backend);
      },
      ::testing::ExitedWithCode(0), "");
  // Nothing of its own: no log file, no settings.
  EXPECT_FALSE(std::filesystem::exists(home / "data"));
  EXPECT_FALSE(std::filesystem::exists(home / "config"));
  std::filesystem::remove_all(home);
}

TEST(RunDeathTest, RunsUntilTheTrayQuitsAndWritesNoSettingsAtStart) {
  const auto home = testing::fresh_folder("run_quit");
  EXPECT_EXIT(
      {
        auto backend = std::make_shared<HeadlessBackend>(home);
        // Plays the user once the tray is there: the quit item, from the UI thread.
        std::thread user([backend] {
          while (backend->trays().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          backend->loop().post([backend] {
            std::fprintf(stderr, "windows=%zu\n", backend->window_labels().size());
            backend->click_menu_item("halvoran-tray", "quit");
          });
        });
        user.detach();
        run_on(backend);
      },
      ::testing::ExitedWithCode(0), "windows=1\n");
  const auto config_dir = home / "config" / "com.halvoran.desktop";
  EXPECT_FALSE(std::filesystem::exists(config_dir / "settings.json"));
  EXPECT_TRUE(std::filesystem::exists(config_dir / ".window-state.json"));
  EXPECT_TRUE(std::filesystem::exists(home / "data" / "com.halvoran.desktop" / "logs" / "halvoran-desktop.log"));
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace halvoran
