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

}  // namespace

const MonitorArea* area_for(const Placement& placement, bool position_known, const std::vector<MonitorArea>& areas) {
  if (areas.empty()) return nullptr;
  const MonitorArea* best = &areas.front();
  int64_t best_measure = 0;
  for (const MonitorArea& area : areas) {
    const int64_t measure =
        position_known ? overlap(placement.position.x, placement.size.width, area.position.x, area.size.width) *
                             overlap(placement.position.y, placement.size.height, area.position.y, area.size.height)
                       : int64_t(area.size.width) * area.size.height;
    if (measure > best_measure) best = &area, best_measure = measure;
  }
  return best;
}

Placement fit_to_area(Placement placement, PhysicalSize frame, PhysicalSize min_size, const MonitorArea& area) {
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

Placement fit_to_monitors(Placement recorded, PhysicalSize min_size, const std::vector<MonitorArea>& areas,
                          bool position_known) {
  const MonitorArea* area = area_for(recorded, position_known, areas);
  return area ? fit_to_area(recorded, {}, min_size, *area) : recorded;
}

std::expected<void, std::string> WindowStateFacility::setup(AppHandle& app, const nlohmann::json*) {
  auto folder = app.app_config_dir();
  if (!folder) return {};  // no folder: nothing is restored or saved
  file_ = *folder / kWindowStateFileName;
  if (auto text = util::read_small_file(*file_)) states_ = read_window_states(*text);
  return {};
}

void WindowStateFacility::on_window_created(AppHandle&, Window& window) {
  auto it = states_.find(window.label());
  if (it == states_.end()) return;
  const WindowStateRecord& r = it->second;
  // Each restoring step is best effort: a window that refuses one keeps its own value. The
  // window is not shown yet, so a maximized one keeps the recorded size as its normal size.
  if (r.decorated != window.is_decorated()) (void)window.set_decorated(r.decorated);
  const bool sized = r.width > 0 && r.height > 0;
  const bool placed = window.knows_position();
  const Placement fitted = fit_to_monitors({sized ? PhysicalSize{r.width, r.height} : window.inner_size(), {r.x, r.y}},
                                           window.min_inner_size(), window.monitor_work_areas(), placed);
  if (sized) (void)window.set_size(fitted.size);
  if (placed) (void)window.set_position(fitted.position);
  if (r.maximized) (void)window.maximize();
  if (r.fullscreen) (void)window.set_fullscreen(true);
}

void WindowStateFacility::on_window_event(AppHandle&, Window& window, WindowEvent& event) {
  if (event.kind() == WindowEventKind::CloseRequested) take_state(window);
  if (event.kind() == WindowEventKind::Minimized) take_state(window, /*minimizing=*/true);
  if (event.kind() == WindowEventKind::Shown) fit_shown(window);
}

void WindowStateFacility::fit_shown(Window& window) {
  if (window.is_maximized() || window.is_fullscreen()) return;  // the window manager sizes these
  const std::optional<MonitorArea> area = window.shown_work_area();
  if (!area) return;
  const PhysicalSize inner = window.inner_size(), outer = window.outer_size();
  const PhysicalSize frame{outer.width - std::min(outer.width, inner.width),
                           outer.height - std::min(outer.height, inner.height)};
  const Placement shown{inner, window.outer_position()};
  const Placement fitted = fit_to_area(shown, frame, window.min_inner_size(), *area);
  if (fitted.size == inner) return;  // it fits: where it is stays the window manager's choice
  (void)window.set_size(fitted.size);
  if (window.knows_position()) (void)window.set_position(fitted.position);
}

void WindowStateFacility::take_state(Window& window, bool minimizing) {
  WindowStateRecord& r = states_[window.label()];
  // A hidden or minimized window tells nothing of where the user had it: the record keeps that.
  // One being minimized still has the place it was shown at.
  const bool shown = minimizing || (window.is_visible() && !window.is_minimized());
  if (shown && !window.is_maximized()) {
    PhysicalSize size = window.inner_size();
    r.width = size.width;
    r.height = size.height;
    if (window.knows_position()) {
      PhysicalPosition position = window.outer_position();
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
