#include <gtest/gtest.h>

#include "config/deployment_values.h"
#include "tests/shell_reactions/shell_fixture.h"

namespace halvoran::testing {
namespace {

using Lines = std::vector<std::string>;

// A later launch reaching the running instance: the deep-link facility's step, then the
// program's own part. The program path is "/opt/halvoran/halvoran-desktop".
struct LaunchCase {
  std::string name;
  Lines args;       // after the program path
  Lines log;
  Lines navigated;  // routes loaded, in order
  std::size_t checks = 0;  // manual update checks started
};

const std::string kShowOps[] = {"show", "unminimize", "set_focus"};
const std::string kRejected = "[halvoran_desktop_lib][WARN] deep link отвергнут валидацией";
const std::string kUpdate = "[halvoran_desktop_lib][INFO] deep link update: проверка обновлений";
std::string routed(std::string_view route) {
  return "[halvoran_desktop_lib][INFO] deep link → " + std::string(route);
}

const std::string kOrigin(config::deployment::kRemoteOrigin);

// The shell once the start page has handed the window over to the remote application.
class SecondInstanceTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_EQ(backend().attempt_navigation("main", kOrigin + "/"), true);
  }
  void launch(Lines args) {
    args.insert(args.begin(), "/opt/halvoran/halvoran-desktop");
    backend().later_launch(platform::LaunchMessage{std::move(args), "/home/user|odd"});
    backend().run_until_idle();
  }
};

TEST_F(SecondInstanceTest, Cases) {
  const std::vector<LaunchCase> cases = {
      {"no arguments", {}, {}, {}},
      // The only argument, of the scheme: the deep-link facility's event carries it, and the
      // direct road leaves it to the event.
      {"a station link alone: once, through the event", {"halvoran://stations/kyiv-01"},
       {routed("/stations/kyiv-01")}, {"/stations/kyiv-01"}},
      {"the update link alone: one check", {"halvoran://update"}, {kUpdate}, {}, 1},
      {"the update link with an option: one check", {"halvoran://update", "-v"}, {kUpdate}, {}, 1},
      {"an option before the link", {"--minimized", "halvoran://alerts"}, {routed("/alerts")}, {"/alerts"}},
      {"an option after the link", {"halvoran://alerts", "--minimized"}, {routed("/alerts")}, {"/alerts"}},
      {"two links: the first only", {"halvoran://alerts", "halvoran://settings"}, {routed("/alerts")}, {"/alerts"}},
      {"upper-case scheme alone: the event only", {"HALVORAN://alerts"}, {routed("/alerts")}, {"/alerts"}},
      {"upper-case scheme among others: not at all", {"HALVORAN://alerts", "-v"}, {}, {}},
      {"dot segments alone: the event's resolved link", {"halvoran://stations/x/../kyiv-01"},
       {routed("/stations/kyiv-01")}, {"/stations/kyiv-01"}},
      {"escaped dots alone: the parser resolves them too", {"halvoran://stations/%2e%2E/kyiv-01"},
       {routed("/stations/kyiv-01")}, {"/stations/kyiv-01"}},
      {"dot segments among others: refused on the direct road", {"halvoran://stations/x/../kyiv-01", "-v"},
       {kRejected}, {}},
      {"exactly the prefix alone: refused once", {"halvoran://"}, {kRejected}, {}},
      {"exactly the prefix among others", {"halvoran://", "-v"}, {kRejected}, {}},
      {"not a URL", {"stations"}, {}, {}},
      {"another scheme", {"https://app.halvoran.com/alerts"}, {}, {}},
      {"a link with a blank before it", {" halvoran://alerts", "x"}, {}, {}},
  };
  std::size_t checks = 0;
  for (const LaunchCase& c : cases) {
    log_mark();
    auto ops_before = window_operations().size();
    launch(c.args);
    checks += c.checks;
    EXPECT_EQ(await_failed_checks(checks), checks) << c.name;
    EXPECT_EQ(logged_from("halvoran_desktop_lib"), c.log) << c.name;

    auto all = window_operations();
    Lines ops(all.begin() + static_cast<std::ptrdiff_t>(ops_before), all.end());
    ASSERT_GE(ops.size(), 3u) << c.name;
    // The window comes forward first, on every later launch.
    EXPECT_EQ(Lines(ops.begin(), ops.begin() + 3), Lines(std::begin(kShowOps), std::end(kShowOps))) << c.name;
    Lines navigations;
    for (const auto& op : ops) {
      if (op.starts_with("navigate ")) navigations.push_back(op);
    }
    Lines expected_nav;
    for (const auto& route : c.navigated) {
      expected_nav.push_back("navigate " + std::string(config::deployment::kRemoteOrigin) + route);
    }
    EXPECT_EQ(navigations, expected_nav) << c.name;
  }
}

TEST_F(SecondInstanceTest, TheProgramPathItselfIsLookedAt) {
  backend().later_launch(platform::LaunchMessage{{"halvoran://alerts"}, "/"});
  backend().run_until_idle();
  EXPECT_EQ(logged(), Lines{routed("/alerts")});
}

TEST_F(SecondInstanceTest, WhileTheStartPageIsShownTheNewestLaunchLinkOpensAtItsHandOver) {
  ASSERT_TRUE(backend().attempt_navigation("main", "trellis://localhost/index.html").value());
  launch({"halvoran://alerts"});
  launch({"--minimized", "halvoran://stations/kyiv-01"});
  for (const std::string& operation : window_operations()) {
    EXPECT_FALSE(operation.starts_with("navigate ")) << "nothing opens before the hand-over: " << operation;
  }
  EXPECT_TRUE(logged().empty());
  ASSERT_TRUE(backend().attempt_navigation("main", kOrigin + "/").value());
  backend().run_until_idle();
  EXPECT_EQ(window_operations().back(), "navigate " + kOrigin + "/stations/kyiv-01");
  EXPECT_EQ(logged(), Lines{routed("/stations/kyiv-01")});
}

}  // namespace
}  // namespace halvoran::testing
