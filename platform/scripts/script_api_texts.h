// The script API texts injected into every page (main frame, document start), in this order:
//   1 core          4564 bytes  defines window.__TRELLIS__ (invoke, navigate, event) and the receiver
//   2 autostart      495 bytes  __TRELLIS__.autostart
//   3 deep link      851 bytes  __TRELLIS__.deepLink
//   4 log           1191 bytes  __TRELLIS__.log
//   5 notification   796 bytes  __TRELLIS__.notification
//   6 opener         636 bytes  __TRELLIS__.opener
//   7 updater        789 bytes  __TRELLIS__.updater
//   8 window state   912 bytes  __TRELLIS__.windowState
// Each facility text adds its one read-only property to the global object, and nothing else; it
// does nothing when the global object is missing. The texts are constant data of the program.
#pragma once

#include <span>
#include <string_view>

namespace platform {

std::span<const std::string_view> script_api_texts();

}  // namespace platform
