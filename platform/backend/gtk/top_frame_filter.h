// The main frame's document filter: WebKit content-filter rules that refuse top-frame documents
// of every web origin but the kept ones before the engine sends their request (each redirect
// hop is checked the same way), so that a scripted navigation, a meta refresh, a redirect or a
// frame's link to the top window never reaches another web site. A refused load fails with a
// policy error, which the window hands to its navigation handler. Frames inside a page are not
// filtered. The rules are compiled once into the user's cache folder and loaded from there
// afterwards; where that folder cannot take them, or is not a folder of this user that no one
// else may write to, they are compiled into a private temporary folder, which is removed once
// they are loaded.
#pragma once

#include <functional>
#include <span>
#include <string>

#include <webkit2/webkit2.h>

namespace platform::gtk {

// The rules' JSON source: block "http:" and "https:" documents of the top frame, except those of
// `kept_origins` ("scheme://host[:port]", lower case, with or without user information).
std::string top_frame_filter_rules(std::span<const std::string> kept_origins);

// Loads the compiled `rules` from `store_folder`, compiling and storing them first when they
// are not there, adds them to `content` and then calls `then` with whether the filter is in
// place (asynchronously, on the UI thread). A store folder that cannot take the rules, or that
// another user owns or others may write to (nothing is loaded from it then), costs a warning in
// the log, naming it and why; no filter at all, an error.
void install_top_frame_filter(WebKitUserContentManager* content, const std::string& store_folder,
                              const std::string& rules, std::function<void(bool filtered)> then);

}  // namespace platform::gtk
