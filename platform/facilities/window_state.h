// Window state ("window-state"): keeps every window's size, position, maximized, visible,
// decorated and fullscreen state (all six flags) in ".window-state.json" in app_config_dir.
// At set-up the file is read (any error: no records, no log line; only a regular file of at
// most 1 MiB is read, and without blocking); a new window gets what its label's record holds,
// its size and position fitted to the monitors (fit_to_monitors); when the app ends, and when a
// window is asked to close, the window's state is taken, and at exit the whole file is written
// (errors dropped; a path that is no regular file is left alone). Size and position are taken
// only while the window is neither maximized nor minimized; prev_x/prev_y hold the same
// position. Restoring never hides a window.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/core/facility.h"
#include "platform/core/window.h"
#include "platform/facilities/window_state_file.h"

namespace platform {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

struct Placement {
  PhysicalSize size;          // inner size
  PhysicalPosition position;  // outer position
  friend bool operator==(const Placement&, const Placement&) = default;
};

// A recorded placement made to fit the monitors: it goes to the work area it overlaps most, or
// to the primary monitor's (the first) when it overlaps none; the size is cut to that area but
// never below `min_size`, and the position moved so the window lies inside the area (its
// top-left corner at the area's when it is larger). With no monitors known it stays as it is.
Placement fit_to_monitors(Placement recorded, PhysicalSize min_size, const std::vector<MonitorArea>& areas);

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
