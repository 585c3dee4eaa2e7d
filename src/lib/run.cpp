/*
 * Puts the application together and runs it. run creates the GTK backend and passes it to run_on,
 * which has assemble attach the facilities, command handler, setup hook and window listener, then
 * builds the app with its configuration and starts it. A failed backend or a failed build ends the
 * process through startup_failed.
 */
#include "src/lib/run.h"

#include <cstdio>

#include <fmt/core.h>

#include "config/config_thread.h"
#include "platform/backend/gtk/gtk_backend.h"
#include "platform/core/fatal.h"
#include "platform/facilities/autostart.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/notification.h"
#include "platform/facilities/opener.h"
#include "platform/facilities/single_instance.h"
#include "platform/facilities/window_state.h"
#include "platform/log/log_facility.h"
#include "platform/updater/updater_facility.h"
#include "src/commands/dispatch.h"
#include "src/lib/close_to_tray.h"
#include "src/lib/log_setup.h"
#include "src/lib/second_instance.h"
#include "src/lib/setup.h"
#include "src/updater/updater_target.h"

namespace halvoran {

// The builder takes ownership of each facility. Single instance is registered first, ahead of the
// log.
void assemble_facilities(platform::AppBuilder& builder) {
  builder.add_facility(std::make_unique<platform::SingleInstanceFacility>(&on_second_instance));
  builder.add_facility(std::make_unique<platform::log::LogFacility>(log_options()));
  builder.add_facility(std::make_unique<platform::WindowStateFacility>());
  builder.add_facility(std::make_unique<platform::OpenerFacility>());
  builder.add_facility(std::make_unique<platform::DeepLinkFacility>());
  builder.add_facility(std::make_unique<platform::NotificationFacility>());
  builder.add_facility(std::make_unique<platform::updater::UpdaterFacility>(updater_build_target()));
  builder.add_facility(std::make_unique<platform::AutostartFacility>());
}

platform::AppBuilder assemble(std::shared_ptr<platform::Backend> backend) {
  auto builder = platform::create_app_builder(std::move(backend));
  assemble_facilities(builder);
  builder.set_command_handler(&dispatch_command);
  builder.set_setup_hook([](platform::AppHandle& app) { return setup(app); });
  // on_window_event keeps no state between calls: it receives the app each time and reads the
  // settings through it.
  builder.add_window_event_listener(&on_window_event);
  return builder;
}

// The error comes last, so "no display" gives a text ending in ": no display". There is no line
// break; startup_failed adds it when printing.
std::string startup_failure_message(std::string_view error) {
  return fmt::format("Halvoran Desktop: ошибка запуска {}: {}", platform::kPlatformName, error);
}

namespace {

// Writes to stderr rather than the log, because a failed backend brings control here before the
// log facility has been created.
[[noreturn]] void startup_failed(std::string_view error) {
  std::fprintf(stderr, "%s\n", startup_failure_message(error).c_str());
  platform::end_process(platform::kFatalExitCode);
}

}  // namespace

void run_on(std::shared_ptr<platform::Backend> backend) {
  auto builder = assemble(std::move(backend));
  // The configuration is complete before the app is built, and the const element type keeps it
  // read-only for whoever shares it.
  auto context = std::make_shared<const config::AppConfig>(
      config::build_config_on_thread(config::embedded_local_assets()));
  auto app = platform::build_app(std::move(builder), std::move(context));
  // startup_failed does not return, so the dereference below is reached only with a built app.
  if (!app) startup_failed(app.error());
  platform::run_app(std::move(*app));
}

void run() {
  // A later launch hands over before a display is needed.
  auto backend = platform::gtk::create_backend(platform::gtk::DisplayOpening::OncePrimary);
  if (!backend) startup_failed(backend.error());
  run_on(std::move(*backend));
}

}  // namespace halvoran
