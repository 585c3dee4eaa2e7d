/*
 * Connects the logger to the app: set-up hands the stored options to `init` and, once that
 * succeeds, routes task failures into the log.
 */
#include "platform/log/log_facility.h"

#include "platform/core/app_inner.h"
#include "platform/log/log.h"
#include "platform/log/logger.h"

namespace platform::log {

std::expected<void, std::string> LogFacility::setup(AppHandle& app, const nlohmann::json*) {
  // Borrowing `app` is enough, since `init` keeps no copy of this function.
  auto ready = init(options_, [&app] { return app.app_log_dir(); });
  if (!ready) return ready;
  app.inner().tasks->set_failure_log([](std::string_view task, std::string_view message) {
    HLOG_ERROR(kTasksTarget, "task '{}' failed: {}", task, message);
  });
  return {};
}

}  // namespace platform::log
