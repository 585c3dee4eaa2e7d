/*
 * Runs complete update flows in a headless app against a local HTTPS server, with the launch of
 * the installer and the exit replaced by recording hooks. The suite creates the certificates and
 * signing keys once; open_case() then gives a case its own folder and empty routes, start() brings
 * up the server and the app, and close_case() takes them down. serve() and offer() set what the
 * server answers, while run_flow() runs a flow as a task and pumps the UI loop until it ends.
 * HandOver collects launches, clean-up and exit in one ordered list under its mutex, since they
 * may come from different threads.
 */
#include "flow_fixture.h"

#include <cstdlib>
#include <sstream>

#include "platform/facilities/notification.h"
#include "platform/log/log_facility.h"
#include "platform/log/logger.h"
#include "platform/updater/installer_launch.h"
#include "platform/updater/updater_facility.h"
#include "src/updater/updater_target.h"
#include "support/test_tools.h"

namespace halvoran::flows {

using halvoran::test::Response;
using platform::updater::InstallerCommand;

namespace {

// Tells the hand-over when the app's clean-up before an exit runs.
class CleanupRecorder final : public platform::Facility {
 public:
  explicit CleanupRecorder(HandOver& hand_over) : hand_over_(hand_over) {}
  std::string_view name() const override { return "cleanup-recorder"; }
  std::expected<void, std::string> setup(platform::AppHandle&, const nlohmann::json*) override { return {}; }
  // Puts the clean-up into the same list as launch and exit, so a test can check their order.
  void on_exit(platform::AppHandle&) override { hand_over_.record_cleanup(); }

 private:
  HandOver& hand_over_;
};

}  // namespace

// The hooks keep a pointer to this HandOver, so it must outlive the app that holds them.
platform::updater::InstallHooks HandOver::hooks() {
  platform::updater::InstallHooks hooks;
  hooks.launch = [this](const InstallerCommand& command) -> std::expected<void, std::string> {
    bool first, real;
    {
      std::lock_guard lock(mutex_);
      launched_.push_back(command);
      steps_.push_back("launch");
      // Both values are taken under the lock and used after it: launch_for_real() must therefore
      // come before the launch it is meant for, not during a hold.
      first = launched_.size() == 1;
      real = real_launches_;
    }
    // Called without the lock and before the hold, so a test that waits in the UI loop can notice
    // the launch while it is still blocked.
    if (nudge_) nudge_();
    if (first) {
      std::unique_lock lock(mutex_);
      // Holds back just the first launch since clear(); the wait frees the mutex, so steps() and
      // release_launches() still work meanwhile.
      changed_.wait(lock, [this] { return !holding_; });
    }
    if (real) return platform::updater::spawn_installer(command);
    return {};
  };
  // Records the code and lets the process go on, so the test survives the app's request to exit.
  hooks.exit = [this](int code) {
    {
      std::lock_guard lock(mutex_);
      steps_.push_back("exit " + std::to_string(code));
    }
    if (nudge_) nudge_();
  };
  return hooks;
}

void HandOver::record_cleanup() {
  std::lock_guard lock(mutex_);
  steps_.push_back("clean-up");
}

std::vector<std::string> HandOver::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

// Takes effect only when set before the first launch reaches its wait.
void HandOver::hold_launches() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void HandOver::launch_for_real() {
  std::lock_guard lock(mutex_);
  real_launches_ = true;
}

void HandOver::release_launches() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

std::vector<InstallerCommand> HandOver::launched() const {
  std::lock_guard lock(mutex_);
  return launched_;
}

std::filesystem::path* Flows::folder_;
halvoran::test::TestPki* Flows::pki_;
halvoran::test::MinisignKey* Flows::key_;
halvoran::test::MinisignKey* Flows::other_key_;

void Flows::SetUpTestSuite() {
  folder_ = new std::filesystem::path(halvoran::test::fresh_folder("update-flows"));
  pki_ = new halvoran::test::TestPki(halvoran::test::make_test_pki(*folder_ / "pki"));
  key_ = new halvoran::test::MinisignKey(halvoran::test::make_minisign_key(*folder_, "k"));
  other_key_ = new halvoran::test::MinisignKey(halvoran::test::make_minisign_key(*folder_, "other"));
  ::setenv("SSL_CERT_FILE", pki_->ca_cert.c_str(), 1);
  // A proxy from the environment could take the requests away from the local server.
  for (const char* v : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"}) {
    ::unsetenv(v);
  }
}

void Flows::TearDownTestSuite() {
  std::filesystem::remove_all(*folder_);
  delete pki_;
  delete key_;
  delete other_key_;
  delete folder_;
}

void HandOver::clear() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  real_launches_ = false;
  launched_.clear();
  steps_.clear();
}

// The counter keeps the folders of repeated runs of one test apart. TMPDIR then points into that
// folder, so temporary files made through it stay within the case.
void Flows::open_case() {
  log_folder_.clear();
  temp_ = *folder_ / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                      std::to_string(++cases_));
  hand_over_.clear();
  serve({});
  std::filesystem::create_directories(temp_ / "tmp");
  ::setenv("TMPDIR", (temp_ / "tmp").c_str(), 1);
  ::unsetenv("HALVORAN_UPDATER_URL");
}

void Flows::close_case() {
  // The app stops first, while its backend and the server still exist; the log is shut down after
  // them, so it can still take their last records.
  if (app_) platform::stop_app(std::move(*app_), 0);
  app_.reset();
  backend_.reset();
  server_.reset();
  if (log_open_) platform::log::shutdown();
  log_open_ = false;
  ::unsetenv("TMPDIR");
  ::unsetenv("HALVORAN_UPDATER_URL");
}

void Flows::start(platform::log::Level level) {
  server_ = std::make_unique<halvoran::test::HttpsServer>(
      pki_->server_cert, pki_->server_key,
      [routes = routes_, mutex = routes_mutex_](const halvoran::test::Request& r) {
        std::lock_guard lock(*mutex);
        const auto it = routes->find(r.target);
        return it == routes->end() ? Response{404, "not here"} : it->second;
      });

  platform::log::LogOptions options;
  options.targets = {{platform::log::TargetKind::LogDir, "flows"}};
  options.level = level;
  options.max_file_size = 10'000'000;

  backend_ = std::make_shared<platform::headless::HeadlessBackend>(temp_ / "home");
  auto builder = platform::create_app_builder(backend_);
  builder.add_facility(std::make_unique<platform::log::LogFacility>(options));  // as the program sets it up
  builder.add_facility(std::make_unique<CleanupRecorder>(hand_over_));
  builder.add_facility(std::make_unique<platform::NotificationFacility>());
  builder.add_facility(
      std::make_unique<platform::updater::UpdaterFacility>(updater_build_target(), hand_over_.hooks(), limits_));
  auto context = std::make_shared<platform::AppContext>();
  context->product_name = "Halvoran";
  context->app_version = "0.1.0";
  context->identifier = "com.halvoran.flows";
  // The endpoint contains the port, which is known only once the server above is listening.
  context->plugin_settings["updater"] = {{"endpoints", {server_->base_url() + "/desktop/latest.json"}},
                                         {"pubkey", key_->pubkey_base64}};
  auto built = platform::build_app(std::move(builder), context);
  log_open_ = true;  // also when the build failed past the log's set-up
  ASSERT_TRUE(built.has_value()) << built.error();
  app_.emplace(std::move(*built));
  log_folder_ = app_->handle().app_log_dir().value();
  // Holds the app weakly, so a late hook call does not keep it alive; the empty task merely wakes
  // the UI loop. Set before start_app(), so launches made by the running app find it.
  hand_over_.set_nudge([app = app_->handle().weak()] {
    if (auto owner = app.lock()) owner->run_on_ui_thread([] {});
  });
  platform::start_app(*app_);
}

// Replaces the whole set: routes from an earlier call are gone.
void Flows::serve(std::map<std::string, Response> routes) {
  std::lock_guard lock(*routes_mutex_);
  *routes_ = std::move(routes);
}

// The values go in unescaped, so they must contain no quotes or backslashes.
std::string Flows::manifest(const std::string& version, const std::string& url, const std::string& signature) {
  return R"({"version":")" + version + R"(","url":")" + url + R"(","signature":")" + signature + R"("})";
}

// The signature always covers `package`, even when package_response sends something else, which is
// how a damaged download is made. Without a key it signs with key_, whose public half the app is
// configured with; another key gives a signature that does not match.
void Flows::offer(const std::string& version, const std::string& package, const halvoran::test::MinisignKey* key,
                  std::optional<Response> package_response) {
  const auto file = temp_ / "package.bin";
  halvoran::test::write_file(file, package);
  const std::string signature = halvoran::test::minisign_sign(key ? *key : *key_, file);
  serve({{"/desktop/latest.json", Response{200, manifest(version, base_url() + "/pkg", signature)}},
         {"/pkg", package_response.value_or(Response{200, package})}});
}

std::shared_ptr<std::atomic<bool>> Flows::spawn_flow(const std::function<void(platform::AppHandle)>& flow) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  app_->handle().spawn_task([flow, done, app = app_->handle()] {
    // Marks the end and wakes the UI loop, also when the flow ends abnormally.
    struct Finish {
      std::atomic<bool>& flag;
      const platform::AppHandle& app;
      ~Finish() {
        // The flag is set before the task is posted, so the loop finds it true when it wakes.
        flag = true;
        app.run_on_ui_thread([] {});
      }
    } finish{*done, app};
    flow(app);
  }, "update flow");
  return done;
}

void Flows::run_flow(const std::function<void(platform::AppHandle)>& flow) {
  auto done = spawn_flow(flow);
  ASSERT_TRUE(backend_->run_until([&] { return done->load(); }));
  // Handles what the flow has left in the UI queue, so checks after this see its effects.
  backend_->run_until_idle();
}

std::vector<std::string> Flows::log_records() const {
  std::vector<std::string> out;
  const auto file = log_folder_ / "flows.log";
  if (!std::filesystem::exists(file)) return out;
  std::istringstream in(halvoran::test::read_file(file));
  for (std::string line; std::getline(in, line);) {
    // Cuts after the second "][": "[2024-01-02][10:11:12][INFO] text" becomes "[INFO] text". When
    // there is no second one, npos + 1 wraps to 0 and the line stays whole.
    out.push_back(line.substr(line.find("][", line.find("][") + 2) + 1));  // after date and time
  }
  return out;
}

// Targets in the order of arrival; the server must exist, so call it between start() and
// close_case().
std::vector<std::string> Flows::requested() const {
  std::vector<std::string> out;
  for (const auto& r : server_->requests()) out.push_back(r.target);
  return out;
}

}  // namespace halvoran::flows
