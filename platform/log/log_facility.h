// The logging facility as the app builder takes it: registered under "log", it sets up the
// process-wide logger with its options when the app is built; the log folder is the app's
// per-user log folder. A set-up failure ends the build. Once set up, a task of the app that ends
// abnormally is logged at error level under kTasksTarget: "task '<name>' failed: <message>".
#pragma once

#include "platform/core/facility.h"
#include "platform/log/options.h"

namespace platform::log {

inline constexpr std::string_view kTasksTarget = "platform::tasks";

class LogFacility : public Facility {
 public:
  explicit LogFacility(LogOptions options) : options_(std::move(options)) {}
  std::string_view name() const override { return "log"; }
  std::expected<void, std::string> setup(AppHandle& app, const nlohmann::json* settings) override;

 private:
  LogOptions options_;
};

}  // namespace platform::log
