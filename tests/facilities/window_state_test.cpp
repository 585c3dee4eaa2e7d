// Window state on the headless backend: the file's exact form, what is restored on creation,
// what is taken at exit (size and position only in the normal state), and read errors.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/facilities/window_state.h"
#include "tests/core/core_test_support.h"

namespace {

using platform::WindowStateRecord;
using platform::WindowStates;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(WindowStateFile, PrettyPrintedInTheFixedMemberOrder) {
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
  EXPECT_EQ(platform::read_window_states(platform::window_states_text(states)), states);
}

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
  EXPECT_EQ(platform::read_window_states(good).size(), 1u);
  for (const char* text : bad) EXPECT_TRUE(platform::read_window_states(text).empty()) << text;
}

struct StateHarness : core_test::Harness {
  std::filesystem::path file() const {
    return backend->home() / "config" / "org.example.sample" / ".window-state.json";
  }
  void start_with_state() {
    auto builder = platform::create_app_builder(backend);
    builder.add_facility(std::make_unique<platform::WindowStateFacility>());
    build(std::move(builder), core_test::make_context());
    platform::start_app(*app);
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = "index.html";
    spec.inner_size = {1440, 900};
    ASSERT_TRUE(handle().build_webview_window(spec).has_value());
  }
  int stop() {
    int code = platform::stop_app(std::move(*app), 0);
    app.reset();
    return code;
  }
};

TEST(WindowState, TakenAtExitAndRestoredOnTheNextCreation) {
  StateHarness first;
  first.start_with_state();
  auto window = first.handle().get_webview_window("main");
  ASSERT_TRUE(window->set_size({1000, 700}).has_value());
  ASSERT_TRUE(window->set_position({30, 40}).has_value());
  first.stop();
  const std::string saved = read_file(first.file());
  EXPECT_EQ(platform::read_window_states(saved),
            (WindowStates{{"main", {1000, 700, 30, 40, 30, 40, false, true, true, false}}}));

  StateHarness second;  // the same home folder, made anew
  write_file(second.file(), saved);
  second.start_with_state();
  auto ops = second.backend->window("main")->operations();
  EXPECT_EQ(ops, (std::vector<std::string>{"set_size 1000x700", "set_position 30,40"}));
}

TEST(WindowState, AMaximizedWindowKeepsTheSizeAndPositionRecordedBefore) {
  StateHarness h;
  write_file(h.file(), platform::window_states_text(
                           {{"main", {1200, 800, 5, 6, 5, 6, false, true, true, false}},
                            {"other", {10, 20, 30, 40, 50, 60, true, false, false, true}}}));
  h.start_with_state();
  auto window = h.handle().get_webview_window("main");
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
  ASSERT_TRUE(h.backend->request_close("main"));
  h.stop();
  const std::string saved = read_file(h.file());
  EXPECT_EQ(platform::read_window_states(saved),
            (WindowStates{{"main", {800, 600, 0, 0, 0, 0, false, true, true, false}}}));

  StateHarness again;  // the same home folder, made anew
  write_file(again.file(), saved);
  again.start_with_state();
  again.backend->window("main")->set_minimized(true);
  ASSERT_TRUE(again.handle().get_webview_window("main")->set_size({300, 200}).has_value());
  again.stop();
  EXPECT_EQ(platform::read_window_states(read_file(again.file()))["main"].width, 800u);
}

TEST(WindowState, AnUnreadableFileRestoresNothingAndIsReplacedAtExit) {
  StateHarness h;
  write_file(h.file(), "{broken");
  h.start_with_state();
  EXPECT_TRUE(h.backend->window("main")->operations().empty());
  h.stop();
  EXPECT_EQ(platform::read_window_states(read_file(h.file())).size(), 1u);
}

}  // namespace
