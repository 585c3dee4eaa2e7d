// The login kept across restarts: the web context's cookies are stored in cookies.sqlite in the
// folder where the engine keeps the user's other website data ($XDG_DATA_HOME/<program name>/,
// the program name being the application identifier once the windows are named after it). The
// file is readable by the user alone (0600) and the folder is made 0700. Cookies without an
// expiry (session cookies) are never written, so they end with the process, as in a browser.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

// UI thread, before the context's first load.
void keep_cookies(WebKitWebContext* context);

}  // namespace platform::gtk
