// Start at login ("autostart"): at set-up it determines the running executable's path (a
// failure fails the set-up) and registers AutoLaunch, which switches the registration of the
// app (its product name, unless another is given) with that path, the given arguments and the
// icon named after the app's identifier.
// Nothing is switched at start-up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/backend.h"
#include "platform/core/facility.h"

namespace platform {

// The service the facility registers (state<AutoLaunch>()); any thread.
class AutoLaunch {
 public:
  AutoLaunch(Autostart& autostart, AutostartEntry entry)
      : autostart_(autostart), entry_(std::move(entry)) {}
  std::expected<void, std::string> enable() const { return autostart_.enable(entry_); }
  std::expected<void, std::string> disable() const { return autostart_.disable(entry_.name); }
  std::expected<bool, std::string> is_enabled() const { return autostart_.is_enabled(entry_.name); }
  const AutostartEntry& entry() const { return entry_; }

 private:
  Autostart& autostart_;
  AutostartEntry entry_;
};

class AutostartFacility final : public Facility {
 public:
  explicit AutostartFacility(std::vector<std::string> args = {},
                             std::optional<std::string> app_name = std::nullopt)
      : args_(std::move(args)), app_name_(std::move(app_name)) {}

  std::string_view name() const override { return "autostart"; }
  std::expected<void, std::string> setup(AppHandle& app, const nlohmann::json*) override {
    auto exe = app.backend().paths().current_exe();
    if (!exe) return std::unexpected(exe.error());
    // An installed app's icon carries its identifier as its name, as its windows do.
    AutostartEntry entry{app_name_.value_or(app.context().product_name), *exe, args_,
                         app.context().identifier};
    app.manage_state(std::make_shared<AutoLaunch>(app.backend().autostart(), std::move(entry)));
    return {};
  }

 private:
  std::vector<std::string> args_;
  std::optional<std::string> app_name_;
};

}  // namespace platform
