// Single-instance guard ("single-instance"): keyed by the app's identifier alone. A later launch
// hands its argument list and working directory (and its launcher's activation token, with which
// the backend brings a window forward while the launch is handled) to the running instance, runs
// the app's clean-up and ends with exit code 0 while it is set up (so before any later facility,
// window or log line). In the running instance each later launch arrives on the UI thread: it is first
// offered to the deep-link service (when registered), then the callback gets it. A launch that
// finds the guard held never goes on as a second instance: when the holder does not take it in
// time (reached or not) it ends with unanswered_launch_message on standard error and
// kUnansweredLaunchExitCode. The guard is given up at exit, its files removed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/facility.h"

namespace platform {

// EX_TEMPFAIL of sysexits.h: the running instance may answer when the launch is tried again.
inline constexpr int kUnansweredLaunchExitCode = 75;

std::string unanswered_launch_message(std::string_view product_name);

using LaterLaunchCallback = std::function<void(AppHandle& app, const std::vector<std::string>& args,
                                               const std::string& cwd)>;

class SingleInstanceFacility final : public Facility {
 public:
  explicit SingleInstanceFacility(LaterLaunchCallback callback);

  std::string_view name() const override { return "single-instance"; }
  std::expected<void, std::string> setup(AppHandle& app, const nlohmann::json* settings) override;
  void on_exit(AppHandle& app) override;

 private:
  LaterLaunchCallback callback_;
};

}  // namespace platform
