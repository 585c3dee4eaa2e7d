// Window state ("window-state"): keeps every window's size, position, maximized, visible,
// decorated and fullscreen state (all six flags) in ".window-state.json" in app_config_dir.
// At set-up the file is read (any error: no records, no log line); a new window gets what its
// label's record holds; when the app ends, and when a window is asked to close, the window's
// state is taken, and at exit the whole file is written (errors dropped). Size and position are
// taken only while the window is neither maximized nor minimized; prev_x/prev_y hold the same
// position. Restoring never hides a window.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/core/facility.h"
#include "platform/facilities/window_state_file.h"

namespace platform {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

class WindowStateFacility final : public Facility {
 public:
  std::string_view name() const override { return "window-state"; }
  std::expected<void, std::string> setup(AppHandle& app, const nlohmann::json* settings) override;
  void on_window_created(AppHandle& app, Window& window) override;
  void on_window_event(AppHandle& app, Window& window, WindowEvent& event) override;
  void on_exit(AppHandle& app) override;

 private:
  void take_state(Window& window);

  std::optional<std::filesystem::path> file_;
  WindowStates states_;
};

}  // namespace platform
