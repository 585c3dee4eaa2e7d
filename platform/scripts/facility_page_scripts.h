// The page scripts that two facilities add to every page besides their script API text (main
// frame, document start, after the script API texts). Each does nothing when the global object
// is missing. Constant data of the program.
//   opener_page        a click listener on window (bubbling): a link meant for a new window
//                      (target "_blank", or a Ctrl/Shift click) to the web, mail or telephone is
//                      cancelled and handed to "plugin:opener|open_url"
//   notification_page  replaces window.Notification: creating one and asking for permission
//                      become the facility's commands; the permission reads "default" while the
//                      script runs, then "denied"
#pragma once

#include <string_view>

namespace platform {

std::string_view opener_page_script();
std::string_view notification_page_script();

}  // namespace platform
