// The main window's navigation policy: local pages, "about" and the remote application origin
// load in the window; mail, telephone and other web links go to the system's default handler;
// every other scheme is refused. Its answers depend on the target alone.
#pragma once

#include <string>
#include <vector>

#include "platform/core/app_handle.h"
#include "platform/url/url.h"

namespace halvoran {

// The web origins ("scheme://host[:port]") the policy keeps in the window: the remote
// application origin. The window refuses top-level documents of every other web origin before
// their request and asks the policy about them.
std::vector<std::string> web_origins_kept();

// True when the target's origin (scheme, host, and a port only when it is not the scheme's
// default) is the remote application origin.
bool on_remote_origin(const platform::url::Url& target);

// True lets the top-level navigation go ahead; false cancels it (also when the target was
// handed to the system opener).
bool navigation_policy(platform::AppHandle& app, const platform::url::Url& target);

}  // namespace halvoran
