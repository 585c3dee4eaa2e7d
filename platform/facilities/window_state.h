// Window state ("window-state"): keeps every window's size, position, maximized, visible,
// decorated and fullscreen state (all six flags) in ".window-state.json" in app_config_dir.
// At set-up the file is read (any error: no records, no log line; only a regular file of at
// most 1 MiB is read, and without blocking). The record holds physical pixels of the monitor the
// window was on; each monitor reads them with its own scale. A new window, before it is shown,
// gets what its label's record holds (or keeps the size it was made with), fitted to the monitor
// it will be shown on (fit_to_monitors), and its normal size before it is maximized. When it
// first comes on screen, the wanted size is fitted again to the monitor that shows it, frame
// included; each later time, a window whose frame does not fit is shrunk (fit_to_area). A window
// that cannot place itself (Wayland) and is resized there is shown again, for the compositor to
// place it anew. These fits change what is shown, not what is recorded (KeptPlace): the record
// keeps the size and position the user made until the user resizes or moves the window. When
// the app ends, when a window is asked to close and when it is minimized, the window's state is
// taken, and at exit the whole file is written (errors dropped; a path that is no regular file
// is left alone). Size and position are taken only while the window is shown and neither
// maximized nor minimized, its maximized state only while it is shown and not minimized; a
// position the window cannot know (Wayland) is never taken, so the record's stays. prev_x/prev_y
// hold the same position. Restoring never hides a window for good.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "platform/core/facility.h"
#include "platform/core/window.h"
#include "platform/facilities/window_state_file.h"
#include "platform/facilities/window_state_place.h"

namespace platform {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

struct Placement {
  LogicalSize size;          // inner size
  LogicalPosition position;  // outer position
  friend bool operator==(const Placement&, const Placement&) = default;
};

// `wanted` in logical pixels on `area`'s monitor.
Placement on_monitor(const WantedPlace& wanted, const MonitorArea& area);

// A placement made to fit `area`, `frame` being what the window's frame adds to its inner size:
// the inner size is cut so that the window, frame included, fits the area, but never below
// `min_size`, and the position moved so the window lies inside the area (its top-left corner at
// the area's when it is larger).
Placement fit_to_area(Placement placement, LogicalSize frame, LogicalSize min_size, const MonitorArea& area);

// The placement, fitted (fit_to_area), that a window not shown yet gets. When its position is
// known, it is fitted to the monitor that holds most of it (each monitor measuring it with its
// own scale), or to the primary one (the first) when none holds any of it. When not (a window
// that cannot read its place, or one without a record), the window manager or compositor picks
// the monitor: then it is the smallest of the placements fitted to each monitor, which fits
// wherever it goes. `wanted` as it is when no monitors are known.
Placement fit_to_monitors(const WantedPlace& wanted, bool position_known, LogicalSize frame, LogicalSize min_size,
                          const std::vector<MonitorArea>& areas);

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

  struct Followed {
    KeptPlace place;
    bool shown = false;  // fitted to the monitor that first showed it
  };

  std::optional<std::filesystem::path> file_;
  WindowStates states_;
  // What each window is to have and what the program gave it, by label.
  std::map<std::string, Followed, std::less<>> followed_;
};

}  // namespace platform
