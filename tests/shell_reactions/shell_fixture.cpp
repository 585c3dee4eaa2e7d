/*
 * Builds a whole shell on a headless backend for each test and takes it down afterwards. SetUp
 * registers the facilities, the dispatcher and the setup hook, starts the app, lets it become idle
 * and only then notes the count of window operations and the log position, so that the helpers
 * report just what the test itself causes. The root folder, the log file and the refused port are
 * made on first use and shared by the tests of the process, while home folder, backend and app are
 * new each time.
 */
#include "tests/shell_reactions/shell_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "config/capability_tables.h"
#include "config/deployment_values.h"
#include "platform/core/app_context.h"
#include "platform/facilities/autostart.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/notification.h"
#include "platform/facilities/opener.h"
#include "platform/facilities/single_instance.h"
#include "platform/log/logger.h"
#include "platform/updater/updater_facility.h"
#include "src/commands/dispatch.h"
#include "src/lib/second_instance.h"
#include "src/lib/setup.h"
#include "src/updater/update_notifications.h"
#include "src/updater/updater_target.h"

namespace halvoran::testing {
namespace {

// Every file of this process lies under one folder, removed when the tests end.
const std::filesystem::path& test_root() {
  // The random number keeps test processes that run at the same time apart. Only the path is made
  // here; `fresh_folder` creates the directories.
  static const std::filesystem::path root = [] {
    std::random_device random;
    return std::filesystem::temp_directory_path() / fmt::format("halvoran-reactions-{:x}", random());
  }();
  return root;
}

class RemoveTestRoot : public ::testing::Environment {
 public:
  void TearDown() override { remove_test_files(); }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so nothing here deletes it; the variable exists only for its initialiser.
[[maybe_unused]] ::testing::Environment* const kRemoveTestRoot =
    ::testing::AddGlobalTestEnvironment(new RemoveTestRoot);

std::filesystem::path fresh_folder(std::string_view what) {
  // One counter serves all kinds of folder: the first shell test gets "log-1" and then "home-2",
  // because the log member is constructed before SetUp runs.
  static int counter = 0;
  auto folder = test_root() / fmt::format("{}-{}", what, ++counter);
  std::filesystem::create_directories(folder);
  return folder;
}

const std::filesystem::path& log_file() {
  static const std::filesystem::path file = [] {
    auto folder = fresh_folder("log");
    platform::log::LogOptions options;
    options.targets = {{platform::log::TargetKind::LogDir, "capture"}};
    options.level = platform::log::Level::Info;
    // 1 GiB, far more than the tests write: the byte offsets kept by LogCapture are only good
    // while the file grows and is not replaced.
    options.max_file_size = 1u << 30;
    auto installed = platform::log::init(options, [folder] { return folder; });
    // A throw leaves the static uninitialised, so the next call tries the installation again.
    if (!installed) throw std::runtime_error(installed.error());
    return folder / "capture.log";
  }();
  return file;
}

// A loopback port that refuses every connection: bound, never listening, held for the process.
int refusing_port() {
  static const int port = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system for any free one; `getsockname` then reads back which one it
    // chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no loopback port");
    }
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return port;
}

std::shared_ptr<const platform::AppContext> shell_context() {
  auto context = std::make_shared<platform::AppContext>();
  context->product_name = "Halvoran";
  context->app_version = std::string(config::deployment::kAppVersion);
  context->identifier = std::string(config::deployment::kIdentifier);
  context->plugin_settings["deep-link"] = {{"desktop", {{"schemes", {"halvoran"}}}}};
  // Update checks reach a port that refuses them: every manual check ends "check failed".
  context->plugin_settings["updater"] = {
      {"endpoints", {fmt::format("https://127.0.0.1:{}/desktop/latest.json", refusing_port())}},
      {"pubkey", std::string(config::deployment::kUpdaterPubkey)}};
  // Built for the same origin that `call` uses as its page address, so calls from there meet the
  // program's own capability set.
  context->capabilities = std::make_shared<platform::CapabilitySet>(
      config::build_capability_set(config::deployment::kRemoteOrigin));
  return context;
}

}  // namespace

// With an error code the removal does not throw, and a missing folder is no error, so a second
// call does no harm. It takes the log file and every home folder along, so it belongs at the end
// of a process.
void remove_test_files() {
  std::error_code ec;
  std::filesystem::remove_all(test_root(), ec);
}

// The log file must exist as a target before the mark is set; the mark then hides the lines of
// earlier tests.
LogCapture::LogCapture() {
  log_file();
  mark();
}

// If the size cannot be read, for instance because the file is not there yet, reading starts at
// the beginning.
void LogCapture::mark() {
  std::error_code ec;
  auto size = std::filesystem::file_size(log_file(), ec);
  offset_ = ec ? 0 : size;
}

// Opens the file anew on every call and leaves the mark where it is, so a second call returns the
// same lines again plus any newer ones.
std::vector<std::string> LogCapture::lines() const {
  std::ifstream in(log_file(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset_));
  std::vector<std::string> out;
  std::string line;
  // The date part has 12 characters and the time part 10, brackets included.
  constexpr std::size_t kStampLength = 22;  // "[YYYY-MM-DD][HH:MM:SS]"
  while (std::getline(in, line)) out.push_back(line.substr(kStampLength));
  return out;
}

// The ordered type keeps members in the order given, which matters because answers are compared as
// text. `ok(nullptr)` is {true, "null"}.
platform::InvokeAnswer ok(const nlohmann::ordered_json& value) { return {true, value.dump()}; }
// The text becomes a JSON string, quotes included: `err("lock")` holds the six characters "lock"
// with its quotes.
platform::InvokeAnswer err(std::string_view text) {
  return {false, nlohmann::json(std::string(text)).dump()};
}

// The environment variable is cleared first, so a value set in the developer's shell cannot reach
// the app built here. The order at the end matters too: the baselines are taken last, after the
// start-up work has run.
void ShellTest::SetUp() {
  ::unsetenv("HALVORAN_UPDATER_URL");
  home_ = fresh_folder("home");
  backend_ = std::make_shared<platform::headless::HeadlessBackend>(home_);
  auto builder = platform::create_app_builder(backend_);
  builder.add_facility(std::make_unique<platform::SingleInstanceFacility>(&on_second_instance));
  builder.add_facility(std::make_unique<platform::OpenerFacility>());
  builder.add_facility(std::make_unique<platform::DeepLinkFacility>());
  builder.add_facility(std::make_unique<platform::NotificationFacility>());
  // An update must not touch the machine: a launch fails the test but answers success so that the
  // code goes on, and the exit hook returns instead of ending the test process.
  platform::updater::InstallHooks no_install;
  no_install.launch = [](const platform::updater::InstallerCommand&) -> std::expected<void, std::string> {
    ADD_FAILURE() << "installer launched";
    return {};
  };
  no_install.exit = [](int) {};
  builder.add_facility(std::make_unique<platform::updater::UpdaterFacility>(updater_build_target(), no_install));
  builder.add_facility(std::make_unique<platform::AutostartFacility>());
  builder.set_command_handler(&dispatch_command);
  // The background tasks (watchdog, start-up check) are driven by their own tests.
  StartupTasks tasks{[](platform::AppHandle) {}, [](platform::AppHandle, bool) {}};
  builder.set_setup_hook([tasks](platform::AppHandle& app) { return setup(app, tasks); });
  auto built = platform::build_app(std::move(builder), shell_context());
  // A failure here leaves `app_` empty. GoogleTest still calls TearDown, which therefore checks
  // `app_` first.
  ASSERT_TRUE(built.has_value()) << built.error();
  app_.emplace(std::move(*built));
  handle_.emplace(app_->handle());
  platform::start_app(*app_);
  // Lets the queued start-up work finish; otherwise its window operations and log lines would be
  // counted as the test's own.
  backend_->run_until_idle();
  ASSERT_NE(main_window(), nullptr);
  operations_at_start_ = main_window()->operations().size();
  log_.mark();
}

void ShellTest::TearDown() {
  if (app_) {
    // The handle goes before the app it refers to. `stop_app` takes the app by move, which leaves
    // the optional engaged, hence the separate reset.
    handle_.reset();
    platform::stop_app(std::move(*app_), 0);
    app_.reset();
  }
  // The backend was given the home folder, so this reference to it is dropped before the folder is
  // deleted.
  backend_.reset();
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

std::vector<std::string> ShellTest::logged_from(std::string_view target) const {
  std::vector<std::string> out;
  // The closing bracket makes the match exact: "[halvoran_desktop_lib]" is no prefix of
  // "[halvoran_desktop_lib::tray]".
  const std::string prefix = fmt::format("[{}]", target);
  for (std::string& line : log_.lines()) {
    if (line.starts_with(prefix)) out.push_back(std::move(line));
  }
  return out;
}

std::size_t ShellTest::await_failed_checks(std::size_t count) {
  // The expected text comes from the program's own function, so a change of wording there needs no
  // change here.
  const auto failed = update_check_failed_notification();
  const platform::headless::Notification expected{failed.title, failed.body};
  auto seen = [&] {
    std::size_t n = 0;
    for (const auto& shown : backend_->notifications()) n += shown == expected ? 1 : 0;
    return n;
  };
  backend_->run_until([&] { return seen() >= count; });
  // Counts again instead of returning `count`, so a caller that expects an exact number also
  // notices a surplus.
  return seen();
}

std::shared_ptr<platform::headless::HeadlessWindow> ShellTest::main_window() {
  return backend_->window("main");
}

std::vector<std::string> ShellTest::window_operations() {
  auto all = main_window()->operations();
  // If setup made 3 operations and the test 2 more, the result is the last 2.
  return {all.begin() + static_cast<std::ptrdiff_t>(operations_at_start_), all.end()};
}

std::string ShellTest::menu_text(std::string_view id) {
  for (const auto& tray : backend_->trays()) {
    for (const std::string& entry : tray.menu) {
      // The bar belongs to the prefix, so the id "open" does not match an entry for "opens".
      if (entry.starts_with(fmt::format("{}|", id))) {
        auto first = entry.find('|');
        // Takes what lies between the first and the last bar, so a bar inside the text survives.
        // For "a|b c|d" the bars are at 1 and 5, which gives 3 characters from position 2: "b c".
        return entry.substr(first + 1, entry.rfind('|') - first - 1);
      }
    }
  }
  ADD_FAILURE() << "no menu item " << id;
  return {};
}

platform::InvokeAnswer ShellTest::call(std::string command, nlohmann::json args) {
  return call_with(std::move(command), std::move(args),
                   std::string(config::deployment::kRemoteOrigin) + "/stations");
}

platform::InvokeAnswer ShellTest::call_with(std::string command, platform::InvokePayload payload,
                                            std::optional<std::string> page_url) {
  auto answer = backend_->page_invoke("main", std::move(command), std::move(payload), std::move(page_url));
  if (!answer) {
    // Records the failure and returns a default answer, so the caller never dereferences an empty
    // one.
    ADD_FAILURE() << "the call got no answer";
    return {};
  }
  return *answer;
}

}  // namespace halvoran::testing
