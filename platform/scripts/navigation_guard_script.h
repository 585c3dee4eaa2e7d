// The main frame's navigation guard (js/navigation_guard.js): a function expression that the web
// view calls with the web origins kept in the window, run in a script world of its own. It asks
// the window's navigation handler, through the world's own message handler
// "trellis_navigation", about the page's link clicks and form submissions to other web origins,
// about link clicks meant for a new window (aimed at "_blank", or with the middle button) and
// about __TRELLIS__.navigate, and lets such a target start only when the handler keeps it.
// Constant data of the program.
#pragma once

#include <string_view>

namespace platform {

std::string_view navigation_guard_script();

}  // namespace platform
