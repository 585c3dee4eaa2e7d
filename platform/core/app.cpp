/*
 * Builds an application from collected parts and takes it through start and shutdown. build_app
 * moves the parts into a shared AppInner and sets up the facilities in order; the setup hook waits
 * for the ready step. run_app and run_app_returning drive the backend's loop themselves, while
 * start_app and stop_app leave that to the caller in between. On each of these ways out,
 * cleanup_before_exit comes before the final release or the end of the process.
 */
#include "platform/core/app.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "platform/core/app_inner.h"

namespace platform {

// The defaults let an app be built without a handler or hook: the handler answers false and the
// hook succeeds.
struct AppBuilder::Parts {
  std::shared_ptr<Backend> backend;
  std::vector<std::unique_ptr<Facility>> facilities;
  std::optional<std::string> refusal;  // the first reserved name that was offered
  CommandHandler command_handler = [](InvokeCall&) { return false; };
  SetupHook setup_hook = [](AppHandle&) -> std::expected<void, std::string> { return {}; };
  std::vector<WindowEventListener> window_listeners;
};

AppBuilder::AppBuilder(std::shared_ptr<Backend> backend) : parts_(std::make_unique<Parts>()) {
  parts_->backend = std::move(backend);
}
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::add_facility(std::unique_ptr<Facility> facility) {
  std::string name(facility->name());
  if (name == "core" || name == kPlatformName) {
    // Adding returns the builder for chaining and so cannot report an error; the refusal is kept
    // and build_app returns it.
    if (!parts_->refusal) parts_->refusal = fmt::format("facility name `{}` is reserved", name);
    return *this;
  }
  // A later facility replaces one of the same name and moves to the end: adding a, b and a again
  // sets up b first, then the new a.
  std::erase_if(parts_->facilities, [&](const auto& f) { return f->name() == name; });
  parts_->facilities.push_back(std::move(facility));
  return *this;
}

AppBuilder& AppBuilder::set_command_handler(CommandHandler handler) {
  parts_->command_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::set_setup_hook(SetupHook hook) {
  parts_->setup_hook = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::add_window_event_listener(WindowEventListener listener) {
  parts_->window_listeners.push_back(std::move(listener));
  return *this;
}

std::vector<std::string> AppBuilder::facility_names() const {
  std::vector<std::string> names;
  for (const auto& f : parts_->facilities) names.emplace_back(f->name());
  return names;
}

AppBuilder create_app_builder(std::shared_ptr<Backend> backend) {
  return AppBuilder(std::move(backend));
}

std::expected<App, std::string> build_app(AppBuilder&& builder,
                                          std::shared_ptr<const AppContext> context) {
  // Empties the builder even when a check below fails, so it cannot be used for a second try.
  AppBuilder::Parts parts = std::move(*builder.parts_);
  if (parts.refusal) return std::unexpected(*parts.refusal);
  if (!parts.backend->loop().is_ui_thread()) {
    return std::unexpected(std::string("build_app must run on the backend's UI thread"));
  }
  auto inner = std::make_shared<AppInner>();
  inner->backend = std::move(parts.backend);
  inner->context = std::move(context);
  inner->command_handler = std::move(parts.command_handler);
  inner->setup_hook = std::move(parts.setup_hook);
  inner->window_listeners = std::move(parts.window_listeners);
  inner->tasks = std::make_unique<TaskRuntime>(TaskRuntime::default_worker_count());
  AppHandle app(inner);

  for (auto& facility : parts.facilities) {
    // A copy, because the facility is moved away before the error text needs its name.
    std::string name(facility->name());
    const auto& settings = inner->context->plugin_settings;
    auto entry = settings.find(name);
    // Null tells the facility that the context has no settings under its name. Otherwise it points
    // into the context, which `inner` keeps alive.
    const nlohmann::json* own = entry == settings.end() ? nullptr : &entry->second;
    // Set-ups run as UI-thread code; the facility joins the app first so that it already sees
    // the windows and exit of an app it may end.
    inner->facilities.push_back(std::move(facility));
    std::expected<void, std::string> result;
    call_guarded_on_ui([&] { result = inner->facilities.back()->setup(app, own); });
    if (!result) {
      // One failure ends the whole build, including the facilities that were already set up.
      inner->release();
      return std::unexpected(fmt::format("facility `{}` failed to set up: {}", name, result.error()));
    }
  }
  return App(std::move(app));
}

namespace {

void ready_step(const AppHandle& app) {
  // The hook takes a handle it may modify, so it gets a copy of the const one.
  AppHandle hook_app = app;
  std::expected<void, std::string> result;
  call_guarded_on_ui([&] { result = app.inner().setup_hook(hook_app); });
  if (!result) {
    std::string report = fmt::format(
        "Failed to setup app: error encountered during setup hook: {}\n", result.error());
    std::fwrite(report.data(), 1, report.size(), stderr);
    // A failed hook ends the process instead of returning, for start_app as well as for the loop.
    end_process(kFatalExitCode);
  }
}

int run_loop(const App& app) {
  const AppHandle& handle = app.handle();
  // The ready step runs inside the loop's run call; if the loop has already quit, the headless one
  // returns its code without it.
  int code = handle.backend().loop().run([&handle] { ready_step(handle); });
  handle.cleanup_before_exit();
  return code;
}

}  // namespace

void run_app(App&& app) {
  // Takes the app over, so that it lives until the end of this call whatever the caller does with
  // the moved-from object.
  App owned = std::move(app);
  end_process(run_loop(owned));
}

int run_app_returning(App&& app) {
  App owned = std::move(app);
  int code = run_loop(owned);
  // The process lives on here, so the app's parts are released explicitly once the loop and the
  // cleanup are done.
  owned.handle().inner().release();
  return code;
}

void start_app(const App& app) { ready_step(app.handle()); }

int stop_app(App&& app, int code) {
  App owned = std::move(app);
  const AppHandle& handle = owned.handle();
  // Quit comes first, so the headless loop drops queued work and refuses new posts before the
  // cleanup starts.
  handle.backend().loop().quit(code);
  handle.cleanup_before_exit();
  handle.inner().release();
  // Returns the code passed in, even if an earlier quit gave the loop a different one.
  return code;
}

}  // namespace platform
