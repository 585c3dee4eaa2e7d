// System opener ("opener"): registers SystemOpener, which opens a URL or a path with the
// system's default handler through the backend, and gives every page its link listener
// (opener_page_script). Page calls of the facility are not taken.
#pragma once

#include "platform/core/backend.h"
#include "platform/core/facility.h"
#include "platform/scripts/facility_page_scripts.h"

namespace platform {

// The service the facility registers (state<SystemOpener>()); any thread.
class SystemOpener {
 public:
  explicit SystemOpener(Opener& opener) : opener_(opener) {}
  std::expected<void, std::string> open(std::string_view url_or_path) const {
    return opener_.open(url_or_path);
  }

 private:
  Opener& opener_;
};

class OpenerFacility final : public Facility {
 public:
  std::string_view name() const override { return "opener"; }
  std::expected<void, std::string> setup(AppHandle& app, const nlohmann::json*) override {
    app.manage_state(std::make_shared<SystemOpener>(app.backend().opener()));
    return {};
  }
  std::vector<std::string_view> page_scripts() const override { return {opener_page_script()}; }
};

}  // namespace platform
