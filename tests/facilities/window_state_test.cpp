// Window state on the headless backend: the file's exact form, what is restored on creation
// (fitted to the monitors, each reading the record with its own scale), what is taken at exit
// (size and position only in the normal state, nothing of the place while hidden, the user's
// size and position rather than the program's fits), the fitting rules, and files that cannot
// be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>

#include "platform/facilities/window_state.h"
#include "tests/core/core_test_support.h"

namespace {

using platform::WindowStateRecord;
using platform::WindowStates;

// Reads the whole file unchanged. A file that cannot be opened gives an empty string, which
// read_window_states turns into no records, so a missing file shows up as a failed comparison and
// not as a crash.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the folder first, since a fresh home has no config folder for the program yet. The
// stream is a temporary, so the text is flushed and the file closed when the statement ends,
// before the app reads it.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(WindowStateFile, PrettyPrintedInTheFixedMemberOrder) {
  // The values follow the member order of the text below: width, height, x, y, prev_x, prev_y,
  // then maximized, visible, decorated, fullscreen. Records throughout these tests are written in
  // this order.
  WindowStates states{{"main", {1440, 900, -8, 20, -8, 20, false, true, true, false}}};
  EXPECT_EQ(platform::window_states_text(states),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1440,\n"
            "    \"height\": 900,\n"
            "    \"x\": -8,\n"
            "    \"y\": 20,\n"
            "    \"prev_x\": -8,\n"
            "    \"prev_y\": 20,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  // Reading the text back must give an equal map, negative coordinates included.
  EXPECT_EQ(platform::read_window_states(platform::window_states_text(states)), states);
}

// A single bad member discards the whole text; no half-filled record comes out. The cases go from
// text that is not JSON, through wrong or missing parts, to a negative width, a number where a
// boolean belongs, and an x of 2147483648, one past the largest int32_t.
TEST(WindowStateFile, UnreadableTextGivesNoRecords) {
  const std::string good = platform::window_states_text({{"main", {1, 2, 3, 4, 5, 6, true, true, true, true}}});
  const char* bad[] = {
      "", "not json", "[]", "{\"main\": 1}",
      "{\"main\": {\"width\": 1}}",
      "{\"main\": {\"width\": -1, \"height\": 2, \"x\": 3, \"y\": 4, \"prev_x\": 5, \"prev_y\": 6, "
      "\"maximized\": true, \"visible\": true, \"decorated\": true, \"fullscreen\": true}}",
      "{\"main\": {\"width\": 1, \"height\": 2, \"x\": 3, \"y\": 4, \"prev_x\": 5, \"prev_y\": 6, "
      "\"maximized\": 1, \"visible\": true, \"decorated\": true, \"fullscreen\": true}}",
      "{\"main\": {\"width\": 1, \"height\": 2, \"x\": 2147483648, \"y\": 4, \"prev_x\": 5, \"prev_y\": 6, "
      "\"maximized\": true, \"visible\": true, \"decorated\": true, \"fullscreen\": true}}",
  };
  // Guards the loop below: a reader that refused everything would pass all the bad cases.
  EXPECT_EQ(platform::read_window_states(good).size(), 1u);
  for (const char* text : bad) EXPECT_TRUE(platform::read_window_states(text).empty()) << text;
}

// Runs one program life: start_with_state() creates the window, where a record is restored, and
// stop() exits, where the file is written. A test therefore puts its file in place before the
// start and reads the result after the stop.
struct StateHarness : core_test::Harness {
  std::filesystem::path file() const {
    return backend->home() / "config" / "org.example.sample" / ".window-state.json";
  }
  // `to_tray`: a close request hides the window instead, as the program's close to the tray does.
  void start_with_state(bool to_tray = false) {
    auto builder = platform::create_app_builder(backend);
    builder.add_facility(std::make_unique<platform::WindowStateFacility>());
    if (to_tray) {
      // The listener both stops the close and hides the window. Without prevent_close() the window
      // would be gone, and there would be no hidden window to test.
      builder.add_window_event_listener([](platform::AppHandle&, platform::Window& window, platform::WindowEvent& event) {
        if (event.kind() != platform::WindowEventKind::CloseRequested) return;
        event.prevent_close();
        (void)window.hide();
      });
    }
    build(std::move(builder), core_test::make_context());
    platform::start_app(*app);
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = "index.html";
    // With no record the window starts at 1440x900, and fitting never takes it below 1000x640.
    // Many expected numbers below come from these two sizes.
    spec.inner_size = {1440, 900};
    spec.min_inner_size = platform::Size{1000, 640};
    ASSERT_TRUE(handle().build_webview_window(spec).has_value());
  }
  // Moving out of the optional leaves it engaged, so reset() empties it and the harness is not
  // left holding an app that has already been stopped.
  int stop() {
    int code = platform::stop_app(std::move(*app), 0);
    app.reset();
    return code;
  }
};

// Two lives of the program: the first records a size and position, the second must apply them to a
// new window.
TEST(WindowState, TakenAtExitAndRestoredOnTheNextCreation) {
  StateHarness first;
  first.start_with_state();
  auto window = first.handle().get_webview_window("main");
  ASSERT_TRUE(window->set_size({1000, 700}).has_value());
  ASSERT_TRUE(window->set_position({30, 40}).has_value());
  first.stop();
  // Read into memory now, because making the second harness clears the home folder that both use.
  const std::string saved = read_file(first.file());
  EXPECT_EQ(platform::read_window_states(saved),
            (WindowStates{{"main", {1000, 700, 30, 40, 30, 40, false, true, true, false}}}));

  StateHarness second;  // the same home folder, made anew
  write_file(second.file(), saved);
  second.start_with_state();
  // Size comes before position, and nothing else is done: the recorded flags match the new
  // window's state, so they need no operation.
  auto ops = second.backend->window("main")->operations();
  EXPECT_EQ(ops, (std::vector<std::string>{"set_size 1000x700", "set_position 30,40"}));
}

// At exit a maximized window gives its flag but not its size or position, which would be those of
// the maximized state. The record of "other", a window never created in this run, must pass
// through unchanged.
TEST(WindowState, AMaximizedWindowKeepsTheSizeAndPositionRecordedBefore) {
  StateHarness h;
  write_file(h.file(), platform::window_states_text(
                           {{"main", {1200, 800, 5, 6, 5, 6, false, true, true, false}},
                            {"other", {10, 20, 30, 40, 50, 60, true, false, false, true}}}));
  h.start_with_state();
  auto window = h.handle().get_webview_window("main");
  // Nothing takes the state between this resize and maximize(), so 1900x1000 is never recorded and
  // the 1200x800 from the file stays.
  ASSERT_TRUE(window->set_size({1900, 1000}).has_value());
  ASSERT_TRUE(window->maximize().has_value());
  h.stop();
  EXPECT_EQ(platform::read_window_states(read_file(h.file())),
            (WindowStates{{"main", {1200, 800, 5, 6, 5, 6, true, true, true, false}},
                          {"other", {10, 20, 30, 40, 50, 60, true, false, false, true}}}));
}

TEST(WindowState, AMinimizedWindowKeepsItsSizeAndAClosedWindowKeepsItsLastState) {
  StateHarness h;
  h.start_with_state();
  auto window = h.handle().get_webview_window("main");
  ASSERT_TRUE(window->set_size({800, 600}).has_value());
  // The close goes through, so by the time of exit there is no window left to ask. The 800x600 in
  // the file must have been taken while the window was closing.
  ASSERT_TRUE(h.backend->request_close("main"));
  h.stop();
  const std::string saved = read_file(h.file());
  EXPECT_EQ(platform::read_window_states(saved),
            (WindowStates{{"main", {800, 600, 0, 0, 0, 0, false, true, true, false}}}));

  StateHarness again;  // the same home folder, made anew
  write_file(again.file(), saved);
  again.start_with_state();
  // Resized, then minimized: taken as it was minimized, and not after.
  ASSERT_TRUE(again.handle().get_webview_window("main")->set_size({900, 650}).has_value());
  // The flag is set before the event is fired, as the facility would see it from a real minimize.
  // The event takes 900x650; the later 300x200 is set while minimized and must be ignored at exit.
  again.backend->window("main")->set_minimized(true);
  again.backend->fire_window_event("main", platform::WindowEventKind::Minimized);
  ASSERT_TRUE(again.handle().get_webview_window("main")->set_size({300, 200}).has_value());
  again.stop();
  EXPECT_EQ(platform::read_window_states(read_file(again.file()))["main"].width, 900u);
}

// The window goes to the tray twice, first in the normal state and then maximized. The record must
// combine the normal place from the first time with the maximized flag from the second.
TEST(WindowState, AWindowClosedToTheTrayKeepsThePlaceItHadWhileShown) {
  StateHarness h;
  h.start_with_state(/*to_tray=*/true);
  auto window = h.handle().get_webview_window("main");
  ASSERT_TRUE(window->set_size({1000, 700}).has_value());
  ASSERT_TRUE(window->set_position({650, 350}).has_value());
  // False means that the listener prevented the close; the window still exists and is now hidden.
  EXPECT_FALSE(h.backend->request_close("main"));
  ASSERT_TRUE(window->show().has_value());
  ASSERT_TRUE(window->maximize().has_value());
  EXPECT_FALSE(h.backend->request_close("main"));
  // What the hidden window reports from here on is not where the user had it.
  ASSERT_TRUE(window->toggle_maximize().has_value());
  ASSERT_TRUE(window->set_size({300, 200}).has_value());
  ASSERT_TRUE(window->set_position({0, 0}).has_value());
  h.stop();
  EXPECT_EQ(platform::read_window_states(read_file(h.file())),
            (WindowStates{{"main", {1000, 700, 650, 350, 650, 350, true, false, true, false}}}));
}

// What the program changes to make a window fit must not creep into the file, or a large window
// would shrink for good after one start on a small monitor. Size and position are judged apart:
// when the user changes one, the other keeps its recorded value.
TEST(WindowState, TheRecordKeepsWhatTheUserMadeNotWhatTheProgramFitted) {
  using platform::MonitorArea;
  // Each area is a position, a size and a scale, the first two in logical pixels.
  const std::vector<MonitorArea> laptop_at_2 = {{{0, 0}, {1280, 720}, 2}};
  const std::vector<MonitorArea> one = {{{0, 0}, {1920, 1080}, 1}};
  const std::vector<MonitorArea> small = {{{0, 0}, {1280, 720}, 1}};
  struct Case {
    const char* name;
    std::vector<MonitorArea> monitors;
    std::optional<WindowStateRecord> record;
    std::function<void(platform::Window&)> user;  // what the user does with the shown window
    WindowStateRecord saved;
  };
  const auto untouched = [](platform::Window&) {};
  // In the first case 1440x900 at scale 2 is only 720x450 logical, below the minimum, so the
  // window is shown at 1000x640 while the file keeps 1440x900. After a resize to 1500x900 the
  // fitted record keeps its position 300,200; after a move to 100,50 it keeps its size 2400x1400.
  // The last case has no record, and the wanted 1440x900 is saved although a 1280x720 monitor
  // cannot hold it.
  const Case cases[] = {
      {"a record shown at the minimum size on a scale-2 monitor", laptop_at_2,
       WindowStateRecord{1440, 900, 0, 0, 0, 0, false, true, true, false}, untouched,
       {1440, 900, 0, 0, 0, 0, false, true, true, false}},
      {"a record larger than its monitor, fitted to it", one,
       WindowStateRecord{2400, 1400, 300, 200, 300, 200, false, true, true, false}, untouched,
       {2400, 1400, 300, 200, 300, 200, false, true, true, false}},
      {"a record off every monitor, brought onto one", one,
       WindowStateRecord{800, 600, 5000, 50, 5000, 50, false, true, true, false}, untouched,
       {800, 600, 5000, 50, 5000, 50, false, true, true, false}},
      {"a fitted record resized by the user", one,
       WindowStateRecord{2400, 1400, 300, 200, 300, 200, false, true, true, false},
       [](platform::Window& w) { ASSERT_TRUE(w.set_size({1500, 900}).has_value()); },
       {1500, 900, 300, 200, 300, 200, false, true, true, false}},
      {"a fitted record moved by the user", one,
       WindowStateRecord{2400, 1400, 300, 200, 300, 200, false, true, true, false},
       [](platform::Window& w) { ASSERT_TRUE(w.set_position({100, 50}).has_value()); },
       {2400, 1400, 100, 50, 100, 50, false, true, true, false}},
      {"a record at the minimum size, resized by the user", laptop_at_2,
       WindowStateRecord{1440, 900, 0, 0, 0, 0, false, true, true, false},
       [](platform::Window& w) { ASSERT_TRUE(w.set_size({1200, 700}).has_value()); },
       {1200, 700, 0, 0, 0, 0, false, true, true, false}},
      {"a first start fitted to a small monitor", small, std::nullopt, untouched,
       {1440, 900, 0, 0, 0, 0, false, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateHarness h;
    // Monitors and record have to be in place before the start, since the window is fitted as it
    // is created.
    h.backend->set_monitor_work_areas(c.monitors);
    if (c.record) write_file(h.file(), platform::window_states_text({{"main", *c.record}}));
    h.start_with_state();
    auto window = h.handle().get_webview_window("main");
    // While a window is hidden nothing of its place is taken, so without this the user's changes
    // would be ignored and those cases would fail.
    ASSERT_TRUE(window->show().has_value());
    c.user(*window);
    // Taken once on the way, as when the user minimizes it.
    h.backend->fire_window_event("main", platform::WindowEventKind::Minimized);
    h.stop();
    EXPECT_EQ(platform::read_window_states(read_file(h.file())), (WindowStates{{"main", c.saved}}));
  }
}

// Tests the bookkeeping without a window. give() tells it what the program applied, follow() what
// the window then shows. As long as the two agree at the current scale, the wanted place is what
// gets recorded; once they differ, the shown one is.
TEST(WindowState, AKeptPlaceTellsTheUsersSizesAndPositionsFromTheProgramsOwn) {
  using platform::KeptPlace;
  using platform::PhysicalPosition;
  using platform::PhysicalSize;
  struct Shown {
    PhysicalSize size;
    std::optional<PhysicalPosition> position;  // none: the window cannot know it
    double scale;
  };
  struct Case {
    const char* name;
    // Physical unless its third member is false; a logical size is converted at the scale asked
    // for.
    platform::WantedPlace wanted;
    std::vector<Shown> shown;  // what the window shows, in turn, after the program gave it 1000x640 at 10,20
    PhysicalSize size;         // to record at the last scale
    PhysicalPosition position;
  };
  // Given 1000x640 at 10,20, a scale-2 monitor shows 2000x1280 at 20,40, which still counts as the
  // program's, while 2200x1400 there is the user's. One pixel is enough: 11,20 is a move. The
  // logical 1440x900 becomes 2880x1800 at scale 2. In the last case the user has already resized,
  // so coming back to 1000x640 is a choice too and does not bring back 1440x900.
  const Case cases[] = {
      {"at the program's size and position", {{1440, 900}, {-50, 0}}, {{{1000, 640}, PhysicalPosition{10, 20}, 1}},
       {1440, 900}, {-50, 0}},
      {"the same on a monitor of another scale", {{1440, 900}, {-50, 0}},
       {{{2000, 1280}, PhysicalPosition{20, 40}, 2}}, {1440, 900}, {-50, 0}},
      {"resized", {{1440, 900}, {-50, 0}}, {{{1100, 700}, PhysicalPosition{10, 20}, 1}}, {1100, 700}, {-50, 0}},
      {"resized on a monitor at scale 2", {{1440, 900}, {-50, 0}}, {{{2200, 1400}, PhysicalPosition{20, 40}, 2}},
       {2200, 1400}, {-50, 0}},
      {"moved by one pixel", {{1440, 900}, {-50, 0}}, {{{1000, 640}, PhysicalPosition{11, 20}, 1}}, {1440, 900},
       {11, 20}},
      {"a position it cannot know", {{1440, 900}, {-50, 0}}, {{{1000, 640}, std::nullopt, 1}}, {1440, 900},
       {-50, 0}},
      {"the size it was made with, in logical pixels", {{1440, 900}, {}, /*physical=*/false},
       {{{2000, 1280}, std::nullopt, 2}}, {2880, 1800}, {}},
      {"resized, then back to the program's size", {{1440, 900}, {-50, 0}},
       {{{1100, 700}, PhysicalPosition{30, 20}, 1}, {{1000, 640}, PhysicalPosition{10, 20}, 1}}, {1000, 640},
       {10, 20}},
  };
  for (const Case& c : cases) {
    KeptPlace kept(c.wanted);
    // Both must be given before the first follow(), which compares against them.
    kept.give(platform::LogicalSize{1000, 640});
    kept.give(platform::LogicalPosition{10, 20});
    // A null pointer stands for a position the window cannot know; it leaves the wanted position
    // as it was.
    for (const Shown& shown : c.shown) kept.follow(shown.size, shown.position ? &*shown.position : nullptr, shown.scale);
    EXPECT_EQ(kept.size(c.shown.back().scale), c.size) << c.name;
    EXPECT_EQ(kept.position(), c.position) << c.name;
  }
}

// Whatever lies at the file's path, the start must neither hang nor apply anything. At exit an
// ordinary file is replaced by a good one, while a special file is left as it is.
TEST(WindowState, AnUnreadableFileRestoresNothingAndARegularOneIsReplacedAtExit) {
  const std::string record = platform::window_states_text({{"main", {1000, 700, 30, 40, 30, 40, false, true, true, false}}});
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& file)> prepare;
    bool regular;  // a regular file, written anew at exit
  };
  // The padded record is 1048577 bytes long, one over 1 MiB, though its JSON is valid with
  // trailing spaces. The text of brackets is exactly 1 MiB, so it is within that length and has to
  // be refused for its depth. In the last case the value of "main" is another map and lacks the
  // members of a record.
  const Case cases[] = {
      {"broken JSON", [](const auto& file) { write_file(file, "{broken"); }, true},
      {"a FIFO (opened without waiting for a writer)",
       [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, false},
      {"a link to /dev/zero (never read)",
       [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); }, false},
      {"a readable record padded past 1 MiB",
       [&](const auto& file) { write_file(file, record + std::string((1u << 20) - record.size() + 1, ' ')); }, true},
      {"1 MiB of [ (nesting refused while parsing)",
       [](const auto& file) { write_file(file, std::string(1u << 20, '[')); }, true},
      {"a record nested one level deeper",
       [&](const auto& file) { write_file(file, "{\"main\": " + record + "}"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateHarness h;
    // mkfifo and create_symlink do not create folders, unlike write_file, so the folder is made
    // here for all cases.
    std::filesystem::create_directories(h.file().parent_path());
    c.prepare(h.file());
    h.start_with_state();
    // An empty list means no size or position was applied, so the window keeps the size it was
    // created with.
    EXPECT_TRUE(h.backend->window("main")->operations().empty());
    h.stop();
    if (c.regular) {
      EXPECT_EQ(platform::read_window_states(read_file(h.file())).size(), 1u);
    } else {
      // is_regular_file follows links, so for the link it looks at /dev/zero. If the exit had put
      // a new file in place of the FIFO or the link, this would be true.
      EXPECT_FALSE(std::filesystem::is_regular_file(h.file()));
    }
  }
}

// Covers the placement rules as plain functions first, then twice through a whole app. Results are
// in logical pixels, and wanted places are in physical ones unless marked otherwise.
TEST(WindowState, PlacementsFitTheirMonitor) {
  using platform::MonitorArea;
  using platform::Placement;
  using platform::WantedPlace;
  // The ends of the record's number range. A size of kHuge added to a position of kMax does not
  // fit an int32_t, so these cases also catch edges computed in 32 bits.
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr uint32_t kHuge = 2147483647;
  // The first area is the primary monitor. Areas without a scale are measured at scale 1.
  const std::vector<MonitorArea> two = {{{0, 0}, {1920, 1040}}, {{1920, 0}, {1280, 1024}}};
  const std::vector<MonitorArea> small_first = {{{0, 0}, {1366, 768}}, {{1366, 0}, {2560, 1440}}};
  // Monitors of the desktop's logical layout, with their scales.
  const std::vector<MonitorArea> laptop_at_2 = {{{0, 0}, {1280, 720}, 2}};
  // Positions are logical, so the second monitor starts at 1920 here but at 3840 in the physical
  // pixels of a record taken on it at scale 2.
  const std::vector<MonitorArea> hidpi_beside_first = {{{0, 0}, {1920, 1080}, 1}, {{1920, 0}, {1920, 1080}, 2}};
  const std::vector<MonitorArea> hidpi_first = {{{0, 0}, {1280, 720}, 2}, {{1280, 0}, {1920, 1080}, 1}};
  const std::vector<MonitorArea> small_beside_large = {{{0, 0}, {1280, 720}, 1}, {{1280, 0}, {1920, 1080}, 1}};
  // What the window frame adds in width and height. It is taken off the monitor first: 1280x720
  // leaves 1276x693 for the inside.
  const platform::LogicalSize sway_frame{4, 27};
  // A wanted placement before the window is shown: the inner size and position it gets.
  struct Case {
    const char* name;
    WantedPlace wanted;
    platform::LogicalSize frame;
    platform::LogicalSize min;
    std::vector<MonitorArea> areas;
    // False where the compositor chooses the monitor; the recorded position then cannot be relied
    // on to pick one.
    bool position_known;
    Placement expected;
  };
  // An 800 wide window at x 3000 would end at 3800, past the right edge at 3200, so it moves to
  // 2400. One from 1500 to 2500 has 420 pixels on the first monitor and 580 on the second, so it
  // goes to 1920. The minimum wins over the monitor: on 800x600 the result is 1000x640. A 1440x900
  // record read at scale 2 would be 720x450 and is raised to that minimum as well.
  const Case cases[] = {
      {"inside the primary monitor", {{1000, 700}, {30, 40}}, {}, {1000, 640}, two, true, {{1000, 700}, {30, 40}}},
      {"inside the second monitor", {{1000, 700}, {2000, 100}}, {}, {1000, 640}, two, true,
       {{1000, 700}, {2000, 100}}},
      {"a huge size", {{kHuge, kHuge}, {0, 0}}, {}, {1000, 640}, two, true, {{1920, 1040}, {0, 0}}},
      {"a huge size and the largest position", {{kHuge, kHuge}, {kMax, kMax}}, {}, {1000, 640}, two, true,
       {{1920, 1040}, {0, 0}}},
      {"off every monitor to the top left", {{800, 600}, {kMin, -5000}}, {}, {}, two, true, {{800, 600}, {0, 0}}},
      {"off every monitor to the right", {{800, 600}, {100000, 50}}, {}, {}, two, true, {{800, 600}, {1120, 50}}},
      {"over the second monitor's right edge", {{800, 600}, {3000, 100}}, {}, {}, two, true,
       {{800, 600}, {2400, 100}}},
      {"mostly on the second monitor", {{1000, 700}, {1500, 0}}, {}, {}, two, true, {{1000, 700}, {1920, 0}}},
      {"slightly left of the primary (window frame)", {{1000, 700}, {-8, 20}}, {}, {}, two, true,
       {{1000, 700}, {0, 20}}},
      {"a monitor smaller than the minimum size", {{1440, 900}, {10, 10}}, {}, {1000, 640}, {{{0, 0}, {800, 600}}},
       true, {{1000, 640}, {0, 0}}},
      {"no monitors known", {{kHuge, 10}, {kMin, 7}}, {}, {}, {}, true, {{kHuge, 10}, {kMin, 7}}},
      {"position known: the monitor it lies on", {{2000, 1200}, {0, 0}}, {}, {}, small_first, true,
       {{1366, 768}, {0, 0}}},
      {"position known: each monitor measures the record with its own scale", {{2400, 1400}, {3840, 0}}, {}, {},
       hidpi_beside_first, true, {{1200, 700}, {1920, 0}}},
      {"position unknown, monitors of one size: the primary", {{2000, 1200}, {5000, 5000}}, {}, {},
       {{{0, 0}, {1366, 768}}, {{1366, 0}, {1366, 768}}}, false, {{1366, 768}, {0, 0}}},
      // Where the compositor picks the monitor, the window is made to fit any of them.
      {"position unknown: fitted to fit every monitor, with the compositor's frame", {{1440, 900}, {}}, sway_frame,
       {1000, 640}, small_beside_large, false, {{1276, 693}, {0, 0}}},
      {"the first start's logical size on a laptop at scale 2", {{1440, 900}, {}, /*physical=*/false}, sway_frame,
       {1000, 640}, laptop_at_2, false, {{1276, 693}, {0, 0}}},
      {"a record from that laptop comes back at its logical size", {{2400, 1300}, {}}, sway_frame, {1000, 640},
       laptop_at_2, false, {{1200, 650}, {0, 0}}},
      {"a record from a scale-2 monitor beside a scale-1 monitor 0", {{2880, 1800}, {}}, sway_frame, {1000, 640},
       hidpi_beside_first, false, {{1440, 900}, {1920, 0}}},
      {"a record from a scale-1 monitor beside a scale-2 monitor 0: never below the minimum", {{1440, 900}, {}},
       sway_frame, {1000, 640}, hidpi_first, false, {{1000, 640}, {0, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::fit_to_monitors(c.wanted, c.position_known, c.frame, c.min, c.areas), c.expected)
        << c.name;
  }

  // The monitor that shows the window reads a wanted record with its own scale.
  EXPECT_EQ(platform::on_monitor({{2880, 1800}, {3840, 200}}, hidpi_beside_first[1]),
            (Placement{{1440, 900}, {1920, 100}}));
  // A logical size is not divided again. The missing position stays 0,0 although this monitor
  // starts at 1920, so nothing is moved onto the monitor here.
  EXPECT_EQ(platform::on_monitor({{1440, 900}, {}, /*physical=*/false}, hidpi_beside_first[1]),
            (Placement{{1440, 900}, {0, 0}}));

  // A shown window with its frame: only a window that, frame included, does not fit is changed.
  struct Shown {
    const char* name;
    Placement shown;
    platform::LogicalSize frame;
    MonitorArea area;
    Placement expected;
  };
  const MonitorArea screen{{0, 0}, {1280, 1024}};
  // Width and height are handled apart: on 1280x1024 a 1440x900 window becomes 1278 wide, but 900
  // + 25 still fits, so its height stays. At 0,20 the full-size window shrinks to 999 high and
  // moves to y 0, since 999 + 25 fills the screen. Below a panel the top is 30, not 0. A frame of
  // 5000 leaves less than nothing for the inside, and the minimum size is used instead of a
  // wrapped number.
  const Shown shown[] = {
      {"fits with its frame", {{1000, 700}, {100, 80}}, {2, 25}, screen, {{1000, 700}, {100, 80}}},
      {"the first start's 1440x900 on a 1280x1024 screen", {{1440, 900}, {0, 0}}, {2, 25}, screen,
       {{1278, 900}, {0, 0}}},
      {"as large as the screen inside, the title bar below its top", {{1280, 1024}, {0, 20}}, {2, 25}, screen,
       {{1278, 999}, {0, 0}}},
      {"a panel at the top", {{1440, 900}, {0, 0}}, {2, 25}, {{0, 30}, {1366, 738}}, {{1364, 713}, {0, 30}}},
      {"a client-side frame with its shadow (Wayland)", {{1440, 900}, {0, 0}}, {52, 89}, {{0, 0}, {1366, 768}},
       {{1314, 679}, {0, 0}}},
      {"never below the minimum size", {{1440, 900}, {0, 0}}, {2, 25}, {{0, 0}, {800, 600}}, {{1000, 640}, {0, 0}}},
      {"a frame larger than the area", {{1440, 900}, {0, 0}}, {5000, 5000}, screen, {{1000, 640}, {0, 0}}},
  };
  for (const Shown& c : shown) {
    // The minimum is 1000x640 in all of these cases, the same as for the harness's window.
    EXPECT_EQ(platform::fit_to_area(c.shown, c.frame, {1000, 640}, c.area), c.expected) << c.name;
  }

  // The same on a window: a recorded 2147483647 x 2147483647 window comes back as large as the
  // one monitor's work area.
  StateHarness h;
  write_file(h.file(), platform::window_states_text({{"main", {kHuge, kHuge, 0, 0, 0, 0, false, true, true, false}}}));
  h.start_with_state();
  // The harness's monitor is 1920x1080 when a test sets none.
  EXPECT_EQ(h.backend->window("main")->operations(),
            (std::vector<std::string>{"set_size 1920x1080", "set_position 0,0"}));

  // A record taken on a monitor at scale 2 comes back in that monitor's logical pixels, whatever
  // the scale of the window not shown yet (here 1).
  StateHarness scaled;
  // The second monitor covers 1920 to 3200 in logical pixels.
  scaled.backend->set_monitor_work_areas({{{0, 0}, {1920, 1080}, 1}, {{1920, 0}, {1280, 720}, 2}});
  write_file(scaled.file(),
             platform::window_states_text({{"main", {2400, 1400, 3900, 20, 3900, 20, false, true, true, false}}}));
  scaled.start_with_state();
  // 3900,20 halves to 1950,10 and 2400x1400 to 1200x700. The window then ends at 3150 and 710,
  // inside the monitor's 3200 and 720, so the numbers come from the scale alone and not from
  // fitting.
  EXPECT_EQ(scaled.backend->window("main")->operations(),
            (std::vector<std::string>{"set_size 1200x700", "set_position 1950,10"}));
}

}  // namespace
