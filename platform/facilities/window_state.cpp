#include "platform/facilities/window_state.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "platform/util/small_file.h"

namespace platform {
namespace {

// Where [start, start + length) lands inside [area_start, area_start + area_length).
int64_t clamp_start(int64_t start, int64_t length, int64_t area_start, int64_t area_length) {
  return std::max(area_start, std::min(start, area_start + area_length - length));
}

int64_t overlap(int64_t a, int64_t a_length, int64_t b, int64_t b_length) {
  return std::max<int64_t>(0, std::min(a + a_length, b + b_length) - std::max(a, b));
}

LogicalSize frame_of(const Window& window) {
  const PhysicalSize inner = window.inner_size(), outer = window.outer_size();
  const PhysicalSize frame{outer.width - std::min(outer.width, inner.width),
                           outer.height - std::min(outer.height, inner.height)};
  return logical_size(frame, window.scale_factor());
}

LogicalSize min_size_of(const Window& window) { return logical_size(window.min_inner_size(), window.scale_factor()); }

uint64_t area_of(LogicalSize size) { return uint64_t(size.width) * size.height; }

}  // namespace

Placement on_monitor(const WantedPlace& wanted, const MonitorArea& area) {
  const double scale = wanted.physical ? area.scale : 1;
  return {logical_size(wanted.size, scale), logical_position(wanted.position, scale)};
}

Placement fit_to_area(Placement placement, LogicalSize frame, LogicalSize min_size, const MonitorArea& area) {
  const auto fit = [](uint32_t length, uint32_t frame_length, uint32_t area_length, uint32_t min_length) {
    const uint32_t room = area_length > frame_length ? area_length - frame_length : 0;
    return std::max(min_length, std::min(length, room));
  };
  Placement fitted;
  fitted.size.width = fit(placement.size.width, frame.width, area.size.width, min_size.width);
  fitted.size.height = fit(placement.size.height, frame.height, area.size.height, min_size.height);
  fitted.position.x = static_cast<int32_t>(clamp_start(placement.position.x, int64_t(fitted.size.width) + frame.width,
                                                       area.position.x, area.size.width));
  fitted.position.y = static_cast<int32_t>(clamp_start(placement.position.y, int64_t(fitted.size.height) + frame.height,
                                                       area.position.y, area.size.height));
  return fitted;
}

Placement fit_to_monitors(const WantedPlace& wanted, bool position_known, LogicalSize frame, LogicalSize min_size,
                          const std::vector<MonitorArea>& areas) {
  if (areas.empty()) return on_monitor(wanted, {});
  if (position_known) {
    const MonitorArea* holder = &areas.front();
    int64_t most = 0;
    for (const MonitorArea& area : areas) {
      const Placement there = on_monitor(wanted, area);
      const int64_t held = overlap(there.position.x, there.size.width, area.position.x, area.size.width) *
                           overlap(there.position.y, there.size.height, area.position.y, area.size.height);
      if (held > most) holder = &area, most = held;
    }
    return fit_to_area(on_monitor(wanted, *holder), frame, min_size, *holder);
  }
  std::optional<Placement> smallest;
  for (const MonitorArea& area : areas) {
    const Placement fitted = fit_to_area(on_monitor(wanted, area), frame, min_size, area);
    if (!smallest || area_of(fitted.size) < area_of(smallest->size)) smallest = fitted;
  }
  return *smallest;
}

std::expected<void, std::string> WindowStateFacility::setup(AppHandle& app, const nlohmann::json*) {
  auto folder = app.app_config_dir();
  if (!folder) return {};  // no folder: nothing is restored or saved
  file_ = *folder / kWindowStateFileName;
  if (auto text = util::read_small_file(*file_)) states_ = read_window_states(*text);
  return {};
}

void WindowStateFacility::on_window_created(AppHandle&, Window& window) {
  const auto it = states_.find(window.label());
  const WindowStateRecord* r = it == states_.end() ? nullptr : &it->second;
  // Each restoring step is best effort: a window that refuses one keeps its own value. The
  // window is not shown yet, so a maximized one keeps the recorded size as its normal size.
  if (r && r->decorated != window.is_decorated()) (void)window.set_decorated(r->decorated);
  const double scale = window.scale_factor();
  const LogicalSize made = logical_size(window.inner_size(), scale);
  const bool sized = r && r->width > 0 && r->height > 0;
  const PhysicalPosition recorded_position = r ? PhysicalPosition{r->x, r->y} : PhysicalPosition{};
  const WantedPlace wanted = sized ? WantedPlace{{r->width, r->height}, recorded_position}
                                   : WantedPlace{{made.width, made.height}, recorded_position, /*physical=*/false};
  const bool placed = r && window.knows_position();
  const LogicalSize min = min_size_of(window);
  const Placement fitted = fit_to_monitors(wanted, placed, frame_of(window), min, window.monitor_work_areas());
  KeptPlace kept(wanted);
  if (sized || fitted.size != made) (void)window.set_size(physical_size(fitted.size, scale));
  // The window takes no less than its minimum size, also where no monitor was known to fit it to.
  kept.give(LogicalSize{std::max(fitted.size.width, min.width), std::max(fitted.size.height, min.height)});
  if (placed) {
    (void)window.set_position(physical_position(fitted.position, scale));
    kept.give(fitted.position);
  }
  if (r && r->maximized) (void)window.maximize();
  if (r && r->fullscreen) (void)window.set_fullscreen(true);
  followed_.insert_or_assign(window.label(), Followed{kept});
}

void WindowStateFacility::on_window_event(AppHandle&, Window& window, WindowEvent& event) {
  if (event.kind() == WindowEventKind::CloseRequested) take_state(window);
  if (event.kind() == WindowEventKind::Minimized) take_state(window, /*minimizing=*/true);
  if (event.kind() == WindowEventKind::Shown) fit_shown(window);
  if (event.kind() == WindowEventKind::Destroyed) followed_.erase(window.label());
}

void WindowStateFacility::fit_shown(Window& window) {
  Followed& followed = followed_[window.label()];
  const bool first = !followed.shown;  // fitted to the monitor that shows it once
  followed.shown = true;
  if (window.is_maximized() || window.is_fullscreen()) return;  // the window manager sizes these
  const std::optional<MonitorArea> area = window.shown_work_area();
  if (!area) return;
  const double scale = window.scale_factor();
  const Placement shown{logical_size(window.inner_size(), scale), logical_position(window.outer_position(), scale)};
  Placement want = shown;
  if (first) want.size = on_monitor(followed.place.wanted(), *area).size;
  const Placement fitted = fit_to_area(want, frame_of(window), min_size_of(window), *area);
  if (fitted.size == shown.size) return;  // it fits: where it is stays the window manager's choice
  (void)window.set_size(physical_size(fitted.size, scale));
  followed.place.give(fitted.size);
  if (window.knows_position()) {
    (void)window.set_position(physical_position(fitted.position, scale));
    followed.place.give(fitted.position);
  } else if (first) {
    // It cannot move itself, and the compositor keeps its corner where the larger window had
    // it: shown again, the compositor places it anew at its fitted size.
    (void)window.hide();
    (void)window.show();
  }
}

void WindowStateFacility::take_state(Window& window, bool minimizing) {
  WindowStateRecord& r = states_[window.label()];
  // A hidden or minimized window tells nothing of where the user had it: the record keeps that.
  // One being minimized still has the place it was shown at.
  const bool shown = minimizing || (window.is_visible() && !window.is_minimized());
  if (shown && !window.is_maximized()) {
    // What the user made: what the window shows, unless the program gave it that.
    KeptPlace& kept = followed_[window.label()].place;
    const PhysicalPosition shown_position = window.outer_position();
    kept.follow(window.inner_size(), window.knows_position() ? &shown_position : nullptr, window.scale_factor());
    const PhysicalSize size = kept.size(window.scale_factor());
    r.width = size.width;
    r.height = size.height;
    if (window.knows_position()) {
      const PhysicalPosition position = kept.position();
      r.x = r.prev_x = position.x;
      r.y = r.prev_y = position.y;
    }
  }
  if (shown) r.maximized = window.is_maximized();
  r.visible = window.is_visible();
  r.decorated = window.is_decorated();
  r.fullscreen = window.is_fullscreen();
}

void WindowStateFacility::on_exit(AppHandle& app) {
  for (const auto& window : app.webview_windows()) take_state(*window);
  if (!file_) return;
  std::error_code ec;
  std::filesystem::create_directories(file_->parent_path(), ec);
  (void)util::write_small_file(*file_, window_states_text(states_));  // a failed write is dropped
}

}  // namespace platform
