#include "platform/facilities/window_state.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace platform {

std::expected<void, std::string> WindowStateFacility::setup(AppHandle& app, const nlohmann::json*) {
  auto folder = app.app_config_dir();
  if (!folder) return {};  // no folder: nothing is restored or saved
  file_ = *folder / kWindowStateFileName;
  std::ifstream in(*file_, std::ios::binary);
  if (in) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    states_ = read_window_states(text);
  }
  return {};
}

void WindowStateFacility::on_window_created(AppHandle&, Window& window) {
  auto it = states_.find(window.label());
  if (it == states_.end()) return;
  const WindowStateRecord& r = it->second;
  // Each restoring step is best effort: a window that refuses one keeps its own value.
  if (r.decorated != window.is_decorated()) (void)window.set_decorated(r.decorated);
  if (r.width > 0 && r.height > 0) (void)window.set_size({r.width, r.height});
  (void)window.set_position({r.x, r.y});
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
  std::ofstream out(*file_, std::ios::binary | std::ios::trunc);
  out << window_states_text(states_);  // a failed write is dropped
}

}  // namespace platform
