/*
 * Follows a deep link from its text to its effect on the shell. The first tables check the pure
 * part: which station ids are valid, and which links become a route, an update action or nothing.
 * The fixtures then run the shell on a test backend and compare log records and window operations.
 * `DeepLinkTest` starts after the window was handed over to the remote application, where a route
 * opens at once; `StartPageTest` starts before that, where a route waits for the hand-over.
 */
#include <gtest/gtest.h>

#include "config/deployment_values.h"
#include "platform/facilities/deep_link.h"
#include "src/lib/deep_link.h"
#include "src/tray/menu_handler.h"
#include "tests/shell_reactions/shell_fixture.h"

namespace halvoran::testing {
namespace {

using Lines = std::vector<std::string>;

// The longest id that is accepted; the link table adds one more "z" to get a refused one of 65
// characters.
const std::string kId64(64, 'z');

TEST(StationId, Table) {
  for (const std::string& id : std::vector<std::string>{"-", "_", "a", "0", "kyiv-01_b", std::string(64, 'a')}) {
    EXPECT_TRUE(is_valid_station_id(id)) << id;
  }
  // The explicit length 3 keeps the zero byte inside the last string; built from the bare literal
  // it would end after "a" and be a valid id.
  for (const std::string& id : std::vector<std::string>{"", "A", "kyiv-01B", "é", "café", "a.b", "a/b", "a%2e", "a b", "..",
                         std::string(65, 'a'), std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_valid_station_id(id)) << id;
  }
}

// `target` is empty for a link that must be refused.
struct LinkCase {
  std::string link;
  std::optional<DeepLinkTarget> target;
};

DeepLinkTarget route(std::string text) { return DeepLinkTarget{std::move(text)}; }

// The host chooses the target, and `dashboard` is another name for /stations. User, port, query
// and fragment are left out of the route, yet a dot in the query or fragment still refuses the
// link. Extra slashes are ignored, so stations//kyiv-01// gives /stations/kyiv-01. Port 99999 is
// above 65535, so that text is no URL.
TEST(DeepLinkTarget, ChecksAndRoutingTable) {
  const DeepLinkTarget update{UpdateAction{}};
  const std::vector<LinkCase> cases = {
      {"halvoran://alerts", route("/alerts")},
      {"halvoran://alerts/", route("/alerts")},
      {"halvoran://alerts///", route("/alerts")},
      {"halvoran://alerts/x", std::nullopt},
      {"halvoran://alerts?tab=crit#top", route("/alerts")},
      {"halvoran://user:pw@alerts:8080", route("/alerts")},
      {"halvoran://stations", route("/stations")},
      {"halvoran://stations/kyiv-01", route("/stations/kyiv-01")},
      {"halvoran://stations//kyiv-01//", route("/stations/kyiv-01")},
      {"halvoran://stations/" + kId64, route("/stations/" + kId64)},
      {"halvoran://stations/" + kId64 + "z", std::nullopt},
      {"halvoran://stations/a/b", std::nullopt},
      {"halvoran://stations/Kyiv", std::nullopt},
      {"halvoran://stations/a%20b", std::nullopt},
      {"halvoran://stations/%D0%B6", std::nullopt},
      {"halvoran://settings", route("/settings")},
      {"halvoran://dashboard", route("/stations")},
      {"halvoran://dashboard/x", std::nullopt},
      {"halvoran://update", update},
      {"halvoran://update/", update},
      {"halvoran://update/now", std::nullopt},
      // letter case: the scheme is lower-cased by the parser, the host is kept
      {"HALVORAN://alerts", route("/alerts")},
      {"Halvoran://stations/abc", route("/stations/abc")},
      {"halvoran://Alerts", std::nullopt},
      {"halvoran://STATIONS/abc", std::nullopt},
      // dots anywhere, escaped dots in either case
      {"halvoran://stations/x/../abc", std::nullopt},
      {"halvoran://alerts?x=..", std::nullopt},
      {"halvoran://alerts#..", std::nullopt},
      {"halvoran://stations/%2e%2e/abc", std::nullopt},
      {"halvoran://alerts?q=%2E", std::nullopt},
      {"halvoran://alerts#%2e", std::nullopt},
      // no host, empty host, other hosts and schemes, texts that are no URL
      {"halvoran:alerts", std::nullopt},
      {"halvoran:/alerts", std::nullopt},
      {"halvoran://", std::nullopt},
      {"halvoran:///alerts", std::nullopt},
      {"halvoran://reports", std::nullopt},
      {"https://alerts", std::nullopt},
      {"https://app.halvoran.com/alerts", std::nullopt},
      {"halvorans://alerts", std::nullopt},
      {"", std::nullopt},
      {"alerts", std::nullopt},
      {"halvoran://alerts:99999", std::nullopt},
  };
  for (const LinkCase& c : cases) {
    EXPECT_EQ(deep_link_target(c.link), c.target) << c.link;
  }
}

const std::string kOrigin(config::deployment::kRemoteOrigin);

// The shell once the start page has handed the window over to the remote application.
class DeepLinkTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Loading the remote root is what ends the start page. Without this step the routes in these
    // tests would wait and no navigation would be recorded.
    ASSERT_EQ(backend().attempt_navigation("main", kOrigin + "/"), true);
  }
  std::string navigated(std::string_view route) {
    return "navigate " + std::string(config::deployment::kRemoteOrigin) + std::string(route);
  }
  const Lines kShow{"show", "unminimize", "set_focus"};
  // The whole record, compared as it stands: it has no place for the refused link's text.
  const std::string kRejected = "[halvoran_desktop_lib][WARN] deep link отвергнут валидацией";
  std::string routed(std::string_view route) {
    return "[halvoran_desktop_lib][INFO] deep link → " + std::string(route);
  }
};

TEST_F(DeepLinkTest, ARouteIsLoggedThenTheWindowIsShownAndNavigated) {
  main_window()->hide();
  handle_deep_link(app(), "halvoran://stations/kyiv-01");
  EXPECT_EQ(logged(), Lines{routed("/stations/kyiv-01")});
  // The leading "hide" comes from the test's own call above; the link adds the four operations
  // after it.
  EXPECT_EQ(window_operations(),
            (Lines{"hide", "show", "unminimize", "set_focus", navigated("/stations/kyiv-01")}));
}

TEST_F(DeepLinkTest, TheUpdateHostShowsTheWindowAndStartsACheck) {
  handle_deep_link(app(), "halvoran://update");
  // An update link brings the window forward but does not navigate, so the page on show stays.
  EXPECT_EQ(window_operations(), kShow);
  EXPECT_EQ(await_failed_checks(1), 1u);
  // Looks at this one log target, so records that the check makes under other targets do not
  // matter.
  EXPECT_EQ(logged_from("halvoran_desktop_lib"),
            Lines{"[halvoran_desktop_lib][INFO] deep link update: проверка обновлений"});
}

TEST_F(DeepLinkTest, ARefusedLinkIsLoggedWithoutItsTextAndShowsNothing) {
  // Refused for its capital letters. The exact comparison below would fail if any part of the link
  // were logged.
  handle_deep_link(app(), "halvoran://stations/SECRET-Token");
  EXPECT_EQ(logged(), Lines{kRejected});
  EXPECT_TRUE(window_operations().empty());
}

// An empty `log` means that the payload is dropped without even a rejection record.
struct PayloadCase {
  std::string payload;
  Lines log;
};

TEST_F(DeepLinkTest, EventPayloads) {
  const std::vector<PayloadCase> cases = {
      {R"([])", {}},
      {R"( [ "halvoran://alerts" ] )", {routed("/alerts")}},
      {"\n[\"halvoran://settings\"]\t", {routed("/settings")}},
      {R"(["halvoran://alerts", "halvoran://nope"])", {routed("/alerts"), kRejected}},
      {R"(["halvoran://nope", "halvoran://dashboard"])", {kRejected, routed("/stations")}},
      // the URL's serialization is handled: dot segments are resolved by the parser first
      {R"(["halvoran://stations/x/../kyiv-01"])", {routed("/stations/kyiv-01")}},
      {R"(["HALVORAN://alerts"])", {routed("/alerts")}},
      {R"(["https://example.com/"])", {kRejected}},
      // an unreadable payload drops the whole event
      {R"(["halvoran://alerts", 5])", {}},
      {R"(["halvoran://alerts", "not a url"])", {}},
      {R"(["halvoran://alerts"] x)", {}},
      {R"(["halvoran://alerts"],)", {}},
      {R"({"url": "halvoran://alerts"})", {}},
      {R"("halvoran://alerts")", {}},
      {R"(["halvoran://alerts")", {}},
      {"", {}},
  };
  for (const PayloadCase& c : cases) {
    // Separates this case's records from those of the cases before, since the expected lists hold
    // just their own.
    log_mark();
    on_deep_link_event(app(), c.payload);
    EXPECT_EQ(logged(), c.log) << c.payload;
  }
}

TEST_F(DeepLinkTest, TheSetupHooksListenerHearsTheFacilitysEvent) {
  // Goes through the event and not through `on_deep_link_event`, so the test fails if set-up did
  // not register the listener. The loop must run before the effects are compared.
  app().emit(platform::kDeepLinkEvent, nlohmann::json::array({"halvoran://stations/abc"}));
  backend().run_until_idle();
  EXPECT_EQ(logged(), Lines{routed("/stations/abc")});
  EXPECT_EQ(window_operations(),
            (Lines{"show", "unminimize", "set_focus", navigated("/stations/abc")}));
}

// What reaches the window while the start page is shown, and after. A step is one of:
// "link <text>" (handle_deep_link), "act <text>" (an accepted link acted on at once),
// "hand-over" (the start page hands the window over: the remote application's root answers),
// "remote <url>" (another page of the remote application answers), "unreachable <url>" (a
// main-frame load that fails on the network), "broken <url>" (the page answers and starts to show,
// then its load fails on the network, before anything else runs), "failed <url>" (a main-frame
// load refused by a decision), "frame <url>" (a frame inside the page navigates), "settings" (the
// tray's settings item). The timeline holds the steps that are no link and, in between, the main
// window's navigations.
struct HoldCase {
  std::string name;
  Lines steps;
  Lines timeline;
  Lines log;
  // How many update checks the steps start; they are awaited after the steps have been played.
  std::size_t checks = 0;
};

class StartPageTest : public ShellTest {
 protected:
  // Plays the steps in order and returns the timeline. A step is entered before the navigations it
  // causes, so their place shows which step released a waiting route. "link", "act" and "settings"
  // leave no entry of their own.
  Lines play(const Lines& steps) {
    Lines timeline;
    for (const std::string& step : steps) {
      // Splits at the first blank, so the rest may be a full URL. For "hand-over" and "settings"
      // `find` gives `npos`, and `substr` then takes the whole step as the verb.
      const auto blank = step.find(' ');
      const std::string verb = step.substr(0, blank);
      const std::string rest = blank == std::string::npos ? "" : step.substr(blank + 1);
      if (verb == "link") {
        handle_deep_link(app(), rest);
      } else if (verb == "act") {
        // The link must be an accepted one: `value` throws for a refused link.
        act_on_deep_link(app(), deep_link_target(rest).value());
      } else if (verb == "hand-over") {
        EXPECT_EQ(backend().attempt_navigation("main", kOrigin + "/"), true);
        timeline.push_back(step);
      } else if (verb == "remote") {
        EXPECT_EQ(backend().attempt_navigation("main", rest), true);
        timeline.push_back(step);
      } else if (verb == "failed") {
        EXPECT_EQ(backend().fail_load("main", rest), true);
        timeline.push_back(step);
      } else if (verb == "frame") {
        EXPECT_EQ(backend().attempt_frame_navigation("main", rest), true);
        timeline.push_back(step);
      } else if (verb == "unreachable" || verb == "broken") {
        // The page is loaded and fails without a turn of the loop in between, so a release
        // prepared by the load has not run yet and must not lose the waiting link.
        if (verb == "broken") {
          EXPECT_EQ(backend().attempt_navigation("main", rest), true);
        }
        // True when the shell takes the failure over and returns to the start page, false when it
        // leaves the failed page alone; the timeline records which.
        bool taken = backend().fail_unreachable("main", rest).value();
        timeline.push_back(step + (taken ? ": start page" : ": left alone"));
      } else if (verb == "settings") {
        on_tray_menu_event(app(), "settings");
      } else {
        ADD_FAILURE() << "unknown step " << step;
      }
      // Lets the work queued by this step finish, so that its navigations are not counted under
      // the next one.
      backend().run_until_idle();
      Lines navigations;
      for (std::string& operation : window_operations()) {
        if (operation.starts_with("navigate ")) navigations.push_back(std::move(operation));
      }
      // The window's list runs from the start of the case, so the navigations already reported are
      // skipped. If the start page was number 1 and a hand-over adds a route, the list has 2
      // entries and the copy begins at index 1.
      timeline.insert(timeline.end(), navigations.begin() + static_cast<std::ptrdiff_t>(reported_),
                      navigations.end());
      reported_ = navigations.size();
    }
    return timeline;
  }

  // A freshly set-up shell: the window on the start page, nothing waiting.
  void restart() {
    // Called by hand between cases. gtest's own `SetUp` comes before the first of these calls and
    // its `TearDown` after the last, so the two stay paired.
    TearDown();
    SetUp();
    // The new window's list begins empty; an old count would skip past its first navigations.
    reported_ = 0;
  }

 private:
  std::size_t reported_ = 0;  // navigations already in a timeline
};

TEST_F(StartPageTest, LinksWaitForTheHandOverAndTheNewestWins) {
  // Where the window goes when a page of the remote application cannot be reached.
  const std::string kStartPageNav = "navigate trellis://localhost/index.html?offline";
  auto nav = [](std::string_view route) { return "navigate " + kOrigin + std::string(route); };
  const std::string kRejected = "[halvoran_desktop_lib][WARN] deep link отвергнут валидацией";
  const std::string kUpdate = "[halvoran_desktop_lib][INFO] deep link update: проверка обновлений";
  auto routed = [](std::string_view route) { return "[halvoran_desktop_lib][INFO] deep link → " + std::string(route); };
  // One route waits at a time. A newer route replaces it, while a refused link or an update link
  // leaves it in place. An unreachable page is remembered in the same way, except for the root,
  // where the hand-over leads anyway. A waiting route is logged when it is released, not when it
  // arrives: in the second case /alerts is replaced and has no record, and in the third the
  // rejection comes first. Resuming a page logs nothing.
  const std::vector<HoldCase> cases = {
      {"a link waits for the hand-over", {"link halvoran://alerts", "hand-over"},
       {"hand-over", nav("/alerts")}, {routed("/alerts")}},
      {"the newest link wins", {"link halvoran://alerts", "link halvoran://stations/7", "hand-over"},
       {"hand-over", nav("/stations/7")}, {routed("/stations/7")}},
      {"a refused link is logged at once and the waiting one stays",
       {"link halvoran://alerts", "link halvoran://stations/Bad", "hand-over"},
       {"hand-over", nav("/alerts")}, {kRejected, routed("/alerts")}},
      {"the update link starts its check at once and the waiting route stays",
       {"link halvoran://alerts", "link halvoran://update", "hand-over"}, {"hand-over", nav("/alerts")},
       {kUpdate, routed("/alerts")}, 1},
      {"released once, at the hand-over only",
       {"link halvoran://alerts", "hand-over", "remote " + kOrigin + "/", "remote " + kOrigin + "/stations"},
       {"hand-over", nav("/alerts"), "remote " + kOrigin + "/", "remote " + kOrigin + "/stations"},
       {routed("/alerts")}},
      {"after the hand-over a link opens at once", {"hand-over", "link halvoran://alerts"},
       {"hand-over", nav("/alerts")}, {routed("/alerts")}},
      {"a link acted on drops the waiting one", {"link halvoran://alerts", "act halvoran://stations/7", "hand-over"},
       {nav("/stations/7"), "hand-over"}, {routed("/stations/7")}},
      {"an unreachable page returns to the start page, which resumes there",
       {"hand-over", "unreachable " + kOrigin + "/stations/7?tab=a#top", "hand-over"},
       {"hand-over", "unreachable " + kOrigin + "/stations/7?tab=a#top: start page", kStartPageNav, "hand-over",
        nav("/stations/7?tab=a#top")},
       {}},
      {"a link on the start page is newer than the unreachable page",
       {"hand-over", "unreachable " + kOrigin + "/stations/7", "link halvoran://alerts", "hand-over"},
       {"hand-over", "unreachable " + kOrigin + "/stations/7: start page", kStartPageNav, "hand-over", nav("/alerts")},
       {routed("/alerts")}},
      {"the root needs no resuming: the hand-over goes there",
       {"hand-over", "unreachable " + kOrigin + "/", "hand-over"},
       {"hand-over", "unreachable " + kOrigin + "/: start page", kStartPageNav, "hand-over"}, {}},
      {"a waiting link outlives an unreachable hand-over",
       {"link halvoran://alerts", "unreachable " + kOrigin + "/", "hand-over"},
       {"unreachable " + kOrigin + "/: start page", kStartPageNav, "hand-over", nav("/alerts")}, {routed("/alerts")}},
      {"only pages loaded in the main frame move the hand-over",
       {"link halvoran://alerts", "failed " + kOrigin + "/", "frame " + kOrigin + "/", "hand-over",
        "frame trellis://localhost/index.html", "link halvoran://stations/7"},
       {"failed " + kOrigin + "/", "frame " + kOrigin + "/", "hand-over", nav("/alerts"),
        "frame trellis://localhost/index.html", nav("/stations/7")},
       {routed("/alerts"), routed("/stations/7")}},
      {"another origin is not the application's", {"hand-over", "unreachable https://example.com/x"},
       {"hand-over", "unreachable https://example.com/x: left alone"}, {}},
      {"a hand-over whose page breaks keeps the link waiting",
       {"link halvoran://alerts", "broken " + kOrigin + "/", "hand-over"},
       {"broken " + kOrigin + "/: start page", kStartPageNav, "hand-over", nav("/alerts")}, {routed("/alerts")}},
      {"no local page but the start page holds links",
       {"hand-over", "remote trellis://localhost/logo.png", "link halvoran://alerts",
        "remote trellis://localhost/missing.html", "link halvoran://stations/7"},
       {"hand-over", "remote trellis://localhost/logo.png", nav("/alerts"), "remote trellis://localhost/missing.html",
        nav("/stations/7")},
       {routed("/alerts"), routed("/stations/7")}},
      {"the tray's settings replace a waiting link", {"link halvoran://alerts", "settings", "hand-over"},
       {nav("/settings"), "hand-over"}, {}},
  };
  for (const HoldCase& c : cases) {
    // A route or a remembered page left over from the case before would otherwise be released by
    // this one's hand-over.
    restart();
    EXPECT_EQ(play(c.steps), c.timeline) << c.name;
    // Awaited before the log is compared. For the cases with 0 it also checks that no update check
    // has failed.
    EXPECT_EQ(await_failed_checks(c.checks), c.checks) << c.name;
    EXPECT_EQ(logged_from("halvoran_desktop_lib"), c.log) << c.name;
  }
}

TEST_F(StartPageTest, AWaitingLinkBringsTheWindowForward) {
  main_window()->hide();
  handle_deep_link(app(), "halvoran://alerts");
  // The window comes forward as soon as the link arrives. No "navigate" follows, because the route
  // still waits for the hand-over.
  EXPECT_EQ(window_operations(), (Lines{"hide", "show", "unminimize", "set_focus"}));
}

}  // namespace
}  // namespace halvoran::testing
