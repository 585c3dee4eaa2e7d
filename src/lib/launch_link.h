// The link this launch was started with waits for the start page: it is opened once the page
// hands the window over to the remote application, so that while the application cannot be
// reached the user sees the offline screen with its retries rather than the engine's error page.
// Both ends run on the UI thread.
#pragma once

#include <string>
#include <vector>

#include "platform/core/app_handle.h"

namespace halvoran {

struct PendingLaunchLinks {
  std::vector<std::string> links;
};

// Keeps `links` until the hand-over (registers the holder on first use).
void defer_launch_links(platform::AppHandle& app, std::vector<std::string> links);

// The start page has handed over: the waiting links go to the deep-link handler right after the
// current navigation decision.
void release_launch_links(platform::AppHandle& app);

}  // namespace halvoran
