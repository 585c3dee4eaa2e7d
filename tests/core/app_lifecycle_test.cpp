// The builder's facility list, the build's facility set-up, and the run: setup hook, exit
// codes, clean-up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_test_support.h"

namespace {

using platform::AppHandle;
using Journal = std::shared_ptr<std::vector<std::string>>;

// Writes each call it receives into a journal shared with the test. The builder takes ownership of
// the facility, so the shared pointer is what lets the test read the entries after the facility
// has gone.
class RecordingFacility : public platform::Facility {
 public:
  // An empty failure lets setup succeed; a text makes it fail with that text. The tag appears in
  // the setup entry but not in the name, so two facilities of the same name can be told apart.
  RecordingFacility(std::string name, Journal journal, std::optional<std::string> failure = {},
                    std::string tag = "")
      : name_(std::move(name)), journal_(std::move(journal)), failure_(std::move(failure)), tag_(std::move(tag)) {}
  std::string_view name() const override { return name_; }
  std::expected<void, std::string> setup(AppHandle& app, const nlohmann::json* settings) override {
    // The entry is written before the failure is returned, so a failed setup still shows. "
    // off-ui" is added on the wrong thread, which means that each expected entry without it also
    // checks the thread.
    journal_->push_back("setup " + name_ + tag_ + " " + (settings ? settings->dump() : "none") +
                        (app.on_ui_thread() ? "" : " off-ui"));
    if (failure_) return std::unexpected(*failure_);
    return {};
  }
  void on_exit(AppHandle&) override { journal_->push_back("exit " + name_); }

 private:
  std::string name_;
  Journal journal_;
  std::optional<std::string> failure_;
  std::string tag_;
};

TEST(AppBuilder, KeepsRegistrationOrderAndMovesARegisteredNameToTheEnd) {
  core_test::Harness h;
  auto journal = std::make_shared<std::vector<std::string>>();
  auto builder = platform::create_app_builder(h.backend);
  builder.add_facility(std::make_unique<RecordingFacility>("a", journal))
      .add_facility(std::make_unique<RecordingFacility>("b", journal))
      .add_facility(std::make_unique<RecordingFacility>("c", journal))
      .add_facility(std::make_unique<RecordingFacility>("a", journal, std::nullopt, "'"));
  // The second "a" takes the place of the first but not its position: the old entry is dropped and
  // the new one goes to the end.
  EXPECT_EQ(builder.facility_names(), (std::vector<std::string>{"b", "c", "a"}));
  h.build(std::move(builder), core_test::make_context());
  // The tag in "a'" proves that the later instance was set up, and the single entry that the
  // earlier one was not. The entries are there without a run, because setup is part of the build.
  EXPECT_EQ(*journal, (std::vector<std::string>{"setup b none", "setup c none", "setup a' none"}));
}

TEST(AppBuilder, RefusesReservedNamesAndTheBuildFails) {
  for (std::string reserved : {"core", "trellis"}) {
    core_test::Harness h;
    auto journal = std::make_shared<std::vector<std::string>>();
    auto builder = platform::create_app_builder(h.backend);
    builder.add_facility(std::make_unique<RecordingFacility>("a", journal))
        .add_facility(std::make_unique<RecordingFacility>(reserved, journal));
    // The reserved name is left out of the list when it is added, but add_facility returns the
    // builder as usual, so the error comes out at the build.
    EXPECT_EQ(builder.facility_names(), std::vector<std::string>{"a"});
    auto built = platform::build_app(std::move(builder), core_test::make_context());
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), "facility name `" + reserved + "` is reserved");
    // Even the facility registered before the reserved name is not set up: the build refuses first
    // and so has nothing to undo.
    EXPECT_TRUE(journal->empty());
  }
}

TEST(BuildApp, SetsUpInOrderWithOwnSettingsAndStopsAtTheFirstFailure) {
  core_test::Harness h;
  auto journal = std::make_shared<std::vector<std::string>>();
  auto context = core_test::make_context();
  // Settings are looked up by facility name. "a" has none and receives a null pointer, which the
  // journal shows as "none".
  context->plugin_settings["b"] = nlohmann::json{{"x", 1}};
  auto builder = platform::create_app_builder(h.backend);
  builder.add_facility(std::make_unique<RecordingFacility>("a", journal))
      .add_facility(std::make_unique<RecordingFacility>("b", journal, "bad settings"))
      .add_facility(std::make_unique<RecordingFacility>("c", journal));
  auto built = platform::build_app(std::move(builder), context);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "facility `b` failed to set up: bad settings");
  // "b" is listed although it failed, and "c" is missing because setup stops at the first error.
  EXPECT_EQ(*journal, (std::vector<std::string>{"setup a none", "setup b {\"x\":1}"}));
}

TEST(RunApp, RunsTheSetupHookOnceOnTheUiThreadThenEndsWithTheAskedCodeAfterCleanUp) {
  auto backend = std::make_shared<platform::headless::HeadlessBackend>(core_test::fresh_home());
  auto journal = std::make_shared<std::vector<std::string>>();
  auto builder = platform::create_app_builder(backend);
  builder.add_facility(std::make_unique<RecordingFacility>("a", journal))
      .set_setup_hook([journal](AppHandle& app) -> std::expected<void, std::string> {
        journal->push_back(app.on_ui_thread() ? "hook on ui" : "hook off ui");
        // The closure holds its own copy of the handle, so it does not depend on the hook's
        // reference parameter if it runs after the hook has returned.
        app.run_on_ui_thread([app] { app.exit_app(7); });
        return {};
      });
  auto app = platform::build_app(std::move(builder), core_test::make_context());
  ASSERT_TRUE(app.has_value());
  // The run takes over the app and returns the code given to exit_app, so the test process lives
  // on to read the journal.
  EXPECT_EQ(platform::run_app_returning(std::move(*app)), 7);
  // "exit a" must already be there when the call returns, so clean-up belongs to the run. One hook
  // entry shows that the hook ran once.
  EXPECT_EQ(*journal, (std::vector<std::string>{"setup a none", "hook on ui", "exit a"}));
}

TEST(RunApp, EndsWithZeroWhenTheLastWindowHasClosed) {
  auto backend = std::make_shared<platform::headless::HeadlessBackend>(core_test::fresh_home());
  auto builder = platform::create_app_builder(backend);
  builder.set_setup_hook([](AppHandle& app) -> std::expected<void, std::string> {
    for (std::string label : {"one", "two"}) {
      platform::WindowSpec spec;
      spec.label = label;
      spec.url = "index.html";
      // A window that cannot be built turns into a hook error, so the run ends with a report
      // instead of waiting for windows that were not made.
      if (auto made = app.build_webview_window(spec); !made) return std::unexpected(made.error());
    }
    // No exit code is asked for here; closing both windows is what brings the run to its end. The
    // results of close are dropped because the exit code is what the test looks at.
    app.run_on_ui_thread([app] {
      for (auto& window : app.webview_windows()) (void)window->close();
    });
    return {};
  });
  auto app = platform::build_app(std::move(builder), core_test::make_context());
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(platform::run_app_returning(std::move(*app)), 0);
}

TEST(RunAppDeathTest, SetupHookErrorEndsWith101AndTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The whole app is built inside the statement, so it exists in the child process and its end
  // does not touch the test runner.
  EXPECT_EXIT(
      {
        auto backend = std::make_shared<platform::headless::HeadlessBackend>(core_test::fresh_home());
        auto builder = platform::create_app_builder(backend);
        builder.set_setup_hook([](AppHandle&) -> std::expected<void, std::string> {
          // An error returned by the hook is reported as a set-up failure. The pattern is anchored
          // at both ends, so the report has to be the entire error output.
          return std::unexpected(std::string("no main window"));
        });
        platform::run_app_returning(platform::build_app(std::move(builder), core_test::make_context()).value());
      },
      ::testing::ExitedWithCode(101),
      "^Failed to setup app: error encountered during setup hook: no main window\n$");
}

TEST(RunAppDeathTest, AFatalErrorInTheSetupHookEndsWith101AndAPanicReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto backend = std::make_shared<platform::headless::HeadlessBackend>(core_test::fresh_home());
        auto builder = platform::create_app_builder(backend);
        builder.set_setup_hook([](AppHandle& app) -> std::expected<void, std::string> {
          // No std::string was registered with manage(), so asking for one is a fatal error. It
          // ends the process inside the call, in contrast to the error value that the hook could
          // return.
          app.state<std::string>();
          return {};
        });
        platform::run_app_returning(platform::build_app(std::move(builder), core_test::make_context()).value());
      },
      ::testing::ExitedWithCode(101),
      "^thread 'main' panicked: state\\(\\) called before manage\\(\\) for std::__cxx11::basic_string");
}

}  // namespace
