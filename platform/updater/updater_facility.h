// The updater facility as the app builder takes it ("updater"). At set-up it reads its settings
// entry ({"endpoints": [URL texts], "pubkey": Base64 text}; any other shape fails the set-up)
// and registers UpdaterService (state<UpdaterService>()), which hands every update check a
// builder filled from those settings, the app's name and version, this process's command line,
// the build target and a log sink into the app's log, and gives the installation its hooks:
// the launch, then (once the installer has started) the app's clean-up before the exit and the exit.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/core/facility.h"
#include "platform/updater/updater.h"

namespace platform::updater {

struct ConfiguredUpdater {
  std::vector<url::Url> endpoints;
  std::string pubkey;
};

// The settings entry read, or why it cannot be.
std::expected<ConfiguredUpdater, std::string> read_updater_settings(const nlohmann::json* settings);

// The service the facility registers; any thread.
class UpdaterService {
 public:
  UpdaterService(UpdaterConfig config, InstallHooks hooks) : config_(std::move(config)), hooks_(std::move(hooks)) {}

  // A new builder for one check, filled as configured.
  UpdaterBuilder configure_updater() const { return UpdaterBuilder(config_); }
  const InstallHooks& install_hooks() const { return hooks_; }

 private:
  UpdaterConfig config_;
  InstallHooks hooks_;
};

class UpdaterFacility final : public Facility {
 public:
  // `build` names this build's target; `hooks` gives the launch and the exit (the defaults
  // start the installer and end the process); its pre_exit is replaced by the app's clean-up.
  // `limits` bound the exchange with the update server (tests lower them).
  explicit UpdaterFacility(BuildTarget build, InstallHooks hooks = {}, UpdateLimits limits = {})
      : build_(std::move(build)), hooks_(std::move(hooks)), limits_(limits) {}

  std::string_view name() const override { return "updater"; }
  std::expected<void, std::string> setup(AppHandle& app, const nlohmann::json* settings) override;

 private:
  BuildTarget build_;
  InstallHooks hooks_;
  UpdateLimits limits_;
};

}  // namespace platform::updater
