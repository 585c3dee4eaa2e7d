// Window state ("window-state"): keeps every window's size, position, maximized, visible,
// decorated and fullscreen state (all six flags) in ".window-state.json" in app_config_dir.
// At set-up the file is read (any error: no records, no log line; only a regular file of at
// most 1 MiB is read, and without blocking); a new window, before it is shown, gets what its
// label's record holds, its size and position fitted to the monitors (fit_to_monitors), and its
// normal size before it is maximized; each time a window comes on screen and its frame does not
// fit its monitor's work area, it is shrunk to fit (fit_to_area). When the app ends, when a
// window is asked to close and when it is minimized, the window's state is taken, and at exit
// the whole file is written (errors dropped; a path that is no regular file is left alone).
// Size and position are taken only while the window is shown and neither maximized nor
// minimized, its maximized state only while it is shown and not minimized; a position the
// window cannot know (Wayland) is never taken, so the record's stays. prev_x/prev_y hold the
// same position. Restoring never hides a window.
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

// The work area a window at `placement` belongs to: the one it overlaps most, or the primary
// monitor's (the first) when it overlaps none; when its position is not known (a Wayland client
// cannot read it), the largest. Null when no monitors are known.
const MonitorArea* area_for(const Placement& placement, bool position_known, const std::vector<MonitorArea>& areas);

// A placement made to fit `area`, `frame` being what the window's frame adds to its inner size:
// the inner size is cut so that the window, frame included, fits the area, but never below
// `min_size`, and the position moved so the window lies inside the area (its top-left corner at
// the area's when it is larger).
Placement fit_to_area(Placement placement, PhysicalSize frame, PhysicalSize min_size, const MonitorArea& area);

// A recorded placement of a window not shown yet (its frame unknown) made to fit the work area
// it belongs to (area_for). With no monitors known it stays as it is.
Placement fit_to_monitors(Placement recorded, PhysicalSize min_size, const std::vector<MonitorArea>& areas,
                          bool position_known = true);

class WindowStateFacility final : public Facility {
 public:
  std::string_view name() const override { return "window-state"; }
  std::expected<void, std::string> setup(AppHandle& app, const nlohmann::json* settings) override;
  void on_window_created(AppHandle& app, Window& window) override;
  void on_window_event(AppHandle& app, Window& window, WindowEvent& event) override;
  void on_exit(AppHandle& app) override;

 private:
  // `minimizing`: the window was just minimized, and its place is still the one it was shown at.
  void take_state(Window& window, bool minimizing = false);
  void fit_shown(Window& window);

  std::optional<std::filesystem::path> file_;
  WindowStates states_;
};

}  // namespace platform
