// The single-instance guard on the headless backend: keyed by the identifier, a reachable
// holder ends the later launch with 0 before later facilities, one that does not answer ends it
// with its own code and text, and the guard is given up at exit.
#include <gtest/gtest.h>

#include "platform/facilities/single_instance.h"
#include "tests/core/core_test_support.h"

namespace {

using platform::headless::HeadlessBackend;

// Fails the build if it is ever set up.
class Tripwire final : public platform::Facility {
 public:
  std::string_view name() const override { return "tripwire"; }
  std::expected<void, std::string> setup(platform::AppHandle&, const nlohmann::json*) override {
    return std::unexpected("set up after the hand-over");
  }
};

// Set up before the guard; at clean-up it writes what the backend handed over to stderr.
class Reporter final : public platform::Facility {
 public:
  explicit Reporter(std::shared_ptr<HeadlessBackend> backend) : backend_(std::move(backend)) {}
  std::string_view name() const override { return "reporter"; }
  std::expected<void, std::string> setup(platform::AppHandle&, const nlohmann::json*) override {
    return {};
  }
  void on_exit(platform::AppHandle&) override {
    for (const auto& launch : backend_->handed_over()) {
      std::string line = "handed over cwd=" + launch.cwd;
      for (const auto& arg : launch.args) line += " [" + arg + "]";
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }

 private:
  std::shared_ptr<HeadlessBackend> backend_;
};

platform::AppBuilder guarded(std::shared_ptr<HeadlessBackend> backend) {
  auto builder = platform::create_app_builder(std::move(backend));
  builder.add_facility(std::make_unique<platform::SingleInstanceFacility>(nullptr));
  return builder;
}

// A reachable holder that takes the launch ends it with 0; one that is reached but does not take
// it in time ends it with its own code and says so. Neither starts the later facilities.
TEST(SingleInstanceDeathTest, AHolderThatIsReachedEndsTheLaunchBeforeLaterFacilities) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    HeadlessBackend::OtherInstance other;
    int code;
    const char* stderr_text;
  } cases[] = {
      {HeadlessBackend::OtherInstance::Reachable, 0, "handed over cwd=/work \\[/bin/app\\] \\[a\\|b\\] \\[c d\\]"},
      {HeadlessBackend::OtherInstance::Unanswered, platform::kUnansweredLaunchExitCode,
       "Sample: another instance is running but did not take this launch in time; "
       "no second instance is started"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          core_test::Harness h;
          h.backend->set_other_instance(c.other);
          h.backend->set_own_launch({{"/bin/app", "a|b", "c d"}, "/work"});
          auto builder = platform::create_app_builder(h.backend);
          builder.add_facility(std::make_unique<Reporter>(h.backend));
          builder.add_facility(std::make_unique<platform::SingleInstanceFacility>(nullptr));
          builder.add_facility(std::make_unique<Tripwire>());
          (void)platform::build_app(std::move(builder), core_test::make_context());
          std::_Exit(3);  // not reached
        },
        ::testing::ExitedWithCode(c.code), c.stderr_text);
  }
}

TEST(SingleInstance, KeyedByTheIdentifierAlone) {
  core_test::Harness h;
  h.build(guarded(h.backend), core_test::make_context());
  EXPECT_EQ(h.backend->instance_key(), "org.example.sample");
}

TEST(SingleInstance, TheGuardIsGivenUpAtExit) {
  auto backend = std::make_shared<HeadlessBackend>(core_test::fresh_home());
  auto built = platform::build_app(guarded(backend), core_test::make_context());
  ASSERT_TRUE(built.has_value()) << built.error();
  platform::start_app(*built);
  EXPECT_FALSE(backend->instance_released());
  platform::stop_app(std::move(*built), 0);
  EXPECT_TRUE(backend->instance_released());
}

}  // namespace
