// The start page and what waits for its hand-over. The main window opens on the local start page,
// which hands the window over to the remote application once that answers. While the start page
// is shown (from the window's opening, or its return to the start page, until another page loads
// in the main frame), links to the application's pages are held rather than opened, so the user
// sees the offline screen with its retries and never the engine's error page; a main-frame load
// of the remote application that fails on the network takes the window back to the start page,
// on its offline screen, which resumes at that address. One item is held, the newest: it is acted
// on at the hand-over, and a route opened at any other time drops it. Everything here runs on
// the UI thread.
#pragma once

#include <string>

#include "platform/core/app_handle.h"
#include "platform/url/url.h"
#include "src/lib/deep_link.h"

namespace halvoran {

// The main window's report of a page loaded in its main frame (frames inside a page and failed
// loads are not reported): the start page (index.html, under any query) shows; any other page,
// while the start page is shown, is its hand-over, and the held item is acted on right after this
// report unless the window has gone back to the start page by then; should that page's load still
// fail on the network (in its body) before the next page loads, the item is held again.
void main_page_loaded(platform::AppHandle& app, const platform::url::Url& page);

// While the start page is shown, keeps `target` as the held item (replacing an older one) and
// answers true; otherwise answers false and the caller acts on it now.
bool hold_for_hand_over(platform::AppHandle& app, const DeepLinkTarget& target);

// Forgets the held item: a newer route is being opened (a link, the tray's settings).
void drop_held(platform::AppHandle& app);

// A main-frame load of `target` failed on the network. On the remote application's origin the
// window goes back to the start page, on its offline screen, and true: after the hand-over the
// window resumes at `target`, unless an item is held already (it is newer than the load) or
// `target` is the root (where the hand-over goes by itself). Any other target: false, nothing
// happens.
bool return_to_start_page(platform::AppHandle& app, const platform::url::Url& target);

}  // namespace halvoran
