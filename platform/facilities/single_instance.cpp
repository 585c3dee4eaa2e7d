/*
 * Claims the instance channel under the app's identifier and acts on the role it gets. The primary
 * instance goes on with set-up and receives later launches through the handler passed to acquire;
 * in the other two roles the process cleans up and ends inside setup. The exit hook releases the
 * channel.
 */
#include "platform/facilities/single_instance.h"

#include <cstdio>

#include <fmt/format.h>

#include "platform/core/backend.h"
#include "platform/core/fatal.h"
#include "platform/facilities/deep_link.h"

namespace platform {

std::string unanswered_launch_message(std::string_view product_name) {
  return fmt::format("{}: another instance is running but did not take this launch in time; "
                     "no second instance is started",
                     product_name);
}

SingleInstanceFacility::SingleInstanceFacility(LaterLaunchCallback callback)
    : callback_(std::move(callback)) {}

std::expected<void, std::string> SingleInstanceFacility::setup(AppHandle& app,
                                                               const nlohmann::json*) {
  Backend& backend = app.backend();
  // The handler can be called long after setup returns, so it holds the app weakly and its own
  // copy of the callback, not this facility.
  WeakAppHandle weak = app.weak();
  LaterLaunchCallback callback = callback_;
  auto role = backend.instance_channel().acquire(
      app.context().identifier, backend.own_launch(), [weak, callback](LaunchMessage launch) {
        auto app = weak.lock();
        if (!app) return;
        // Links go first, so current() already holds a new link when the callback runs.
        if (auto* links = app->try_state<DeepLinks>()) links->offer_launch(launch.args);
        if (callback) callback(*app, launch.args, launch.cwd);
      });
  if (!role) return std::unexpected(role.error());
  switch (*role) {
    case InstanceRole::HandedOver:
      // Clean-up has to come before end_process. There is no break, so the case relies on
      // end_process not returning.
      app.cleanup_before_exit();
      end_process(0);
    case InstanceRole::Unanswered:
      // A second instance beside one that still runs would share its files: end instead.
      std::fprintf(stderr, "%s\n", unanswered_launch_message(app.context().product_name).c_str());
      app.cleanup_before_exit();
      end_process(kUnansweredLaunchExitCode);
    case InstanceRole::Primary:
      break;
  }
  return {};
}

void SingleInstanceFacility::on_exit(AppHandle& app) { app.backend().instance_channel().release(); }

}  // namespace platform
