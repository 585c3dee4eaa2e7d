// The window-state file: a pretty-printed JSON object with one member per window label, each
// {"width","height","x","y","prev_x","prev_y","maximized","visible","decorated","fullscreen"}
// in that order. Text that cannot be read as such gives no records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace platform {

struct WindowStateRecord {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t prev_x = 0;
  int32_t prev_y = 0;
  bool maximized = false;
  bool visible = false;
  bool decorated = false;
  bool fullscreen = false;
  friend bool operator==(const WindowStateRecord&, const WindowStateRecord&) = default;
};

using WindowStates = std::map<std::string, WindowStateRecord>;

WindowStates read_window_states(std::string_view text);
std::string window_states_text(const WindowStates& states);

}  // namespace platform
