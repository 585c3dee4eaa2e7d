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

Placement fit_to_monitors(Placement recorded, PhysicalSize min_size, const std::vector<MonitorArea>& areas) {
  if (areas.empty()) return recorded;
  const int64_t x = recorded.position.x, y = recorded.position.y;
  const int64_t width = recorded.size.width, height = recorded.size.height;
  const MonitorArea* best = &areas.front();
  int64_t best_overlap = 0;
  for (const MonitorArea& area : areas) {
    const int64_t shared = overlap(x, width, area.position.x, area.size.width) *
                           overlap(y, height, area.position.y, area.size.height);
    if (shared > best_overlap) best = &area, best_overlap = shared;
  }
  Placement fitted;
  fitted.size.width = std::max(min_size.width, std::min(recorded.size.width, best->size.width));
  fitted.size.height = std::max(min_size.height, std::min(recorded.size.height, best->size.height));
  fitted.position.x = static_cast<int32_t>(clamp_start(x, fitted.size.width, best->position.x, best->size.width));
  fitted.position.y = static_cast<int32_t>(clamp_start(y, fitted.size.height, best->position.y, best->size.height));
  return fitted;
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
  // Each restoring step is best effort: a window that refuses one keeps its own value.
  if (r.decorated != window.is_decorated()) (void)window.set_decorated(r.decorated);
  const bool sized = r.width > 0 && r.height > 0;
  const Placement fitted = fit_to_monitors({sized ? PhysicalSize{r.width, r.height} : window.inner_size(), {r.x, r.y}},
                                           window.min_inner_size(), window.monitor_work_areas());
  if (sized) (void)window.set_size(fitted.size);
  (void)window.set_position(fitted.position);
  if (r.maximized) (void)window.maximize();
  if (r.fullscreen) (void)window.set_fullscreen(true);
  if (r.visible && !window.is_visible()) (void)window.show();
}

void WindowStateFacility::on_window_event(AppHandle&, Window& window, WindowEvent& event) {
  if (event.kind() == WindowEventKind::CloseRequested) take_state(window);
}

void WindowStateFacility::take_state(Window& window) {
  WindowStateRecord& r = states_[window.label()];
  if (!window.is_maximized() && !window.is_minimized()) {
    PhysicalSize size = window.inner_size();
    PhysicalPosition position = window.outer_position();
    r.width = size.width;
    r.height = size.height;
    r.x = r.prev_x = position.x;
    r.y = r.prev_y = position.y;
  }
  r.maximized = window.is_maximized();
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
