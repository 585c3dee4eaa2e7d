// The page scripts injected into every page (main frame, document start), in this order:
//   1 core          4109 bytes  defines window.__WEBSHELL__ (invoke, event) and the receiver
//   2 autostart      496 bytes  __WEBSHELL__.autostart
//   3 deep link      852 bytes  __WEBSHELL__.deepLink
//   4 log           1192 bytes  __WEBSHELL__.log
//   5 notification  2417 bytes  __WEBSHELL__.notification, and replaces Notification
//   6 opener        1498 bytes  __WEBSHELL__.opener, and its click listener
//   7 updater        790 bytes  __WEBSHELL__.updater
//   8 window state   913 bytes  __WEBSHELL__.windowState
// Each facility text does nothing when the global object is missing. The texts are constant
// data of the program.
#pragma once

#include <span>
#include <string_view>

namespace platform {

std::span<const std::string_view> script_api_texts();

}  // namespace platform
