#include "platform/log/log_facility.h"

#include "platform/log/logger.h"

namespace platform::log {

std::expected<void, std::string> LogFacility::setup(AppHandle& app, const nlohmann::json*) {
  return init(options_, [&app] { return app.app_log_dir(); });
}

}  // namespace platform::log
